#pragma once
// Recognizer of the content type "Panasonic/Leica Raw".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPanasonicRAW : public ContentRecognizer
{
public:
    explicit ContentRecognizerPanasonicRAW(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
