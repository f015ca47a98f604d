#pragma once
// Recognizer of the content type "Resource Interchange File Format".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerResourceInterchangeFileFormat : public ContentRecognizer
{
public:
    explicit ContentRecognizerResourceInterchangeFileFormat(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
