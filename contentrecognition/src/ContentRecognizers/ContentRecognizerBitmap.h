#pragma once
// Recognizer of the content type "Windows Bitmap".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerBitmap : public ContentRecognizer
{
public:
    explicit ContentRecognizerBitmap(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
