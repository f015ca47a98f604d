#pragma once
// Recognizer of the content type "Advanced Systems Format".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAdvancedSystemsFormat : public ContentRecognizer
{
public:
    explicit ContentRecognizerAdvancedSystemsFormat(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
