#pragma once
// Recognizer of the content type "AIFF/AIFC Sound".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAIFF : public ContentRecognizer
{
public:
    explicit ContentRecognizerAIFF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
