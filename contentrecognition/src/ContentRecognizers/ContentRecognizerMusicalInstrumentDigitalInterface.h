#pragma once
// Recognizer of the content type "Musical Instrument Digital Interface".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMusicalInstrumentDigitalInterface : public ContentRecognizer
{
public:
    explicit ContentRecognizerMusicalInstrumentDigitalInterface(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
