#pragma once
// Recognizer of the content type "QuickTime".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerQuickTime : public ContentRecognizer
{
public:
    explicit ContentRecognizerQuickTime(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
