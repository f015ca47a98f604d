#pragma once
// Recognizer of the content type "Apple QuickTake".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAppleQuickTake : public ContentRecognizer
{
public:
    explicit ContentRecognizerAppleQuickTake(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
