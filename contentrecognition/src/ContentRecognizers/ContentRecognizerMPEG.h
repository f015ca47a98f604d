#pragma once
// Recognizer of the content type "Motion Picture Experts Group Video".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMPEG : public ContentRecognizer
{
public:
    explicit ContentRecognizerMPEG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
