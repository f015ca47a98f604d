#pragma once
// Recognizer of the content type "ZIP Archive".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerZIP : public ContentRecognizer
{
public:
    explicit ContentRecognizerZIP(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
