#pragma once
// Recognizer of the content type "Generic JPEG".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerGenericJPEG : public ContentRecognizer
{
public:
    explicit ContentRecognizerGenericJPEG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
