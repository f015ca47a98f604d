#pragma once
// Recognizer of the content type "JFIF JPEG".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerJFIFJPEG : public ContentRecognizer
{
public:
    explicit ContentRecognizerJFIFJPEG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
