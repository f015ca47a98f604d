#pragma once
// Recognizer of the content type "Phase One Raw".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPhaseOneRawTIF : public ContentRecognizer
{
public:
    explicit ContentRecognizerPhaseOneRawTIF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
