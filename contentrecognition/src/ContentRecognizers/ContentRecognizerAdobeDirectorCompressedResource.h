#pragma once
// Recognizer of the content type "Adobe Director Compressed Resource".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAdobeDirectorCompressedResource : public ContentRecognizer
{
public:
    explicit ContentRecognizerAdobeDirectorCompressedResource(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
