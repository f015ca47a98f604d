#pragma once
// Recognizer of the content type "Exif JPEG".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerExifJPEG : public ContentRecognizer
{
public:
    explicit ContentRecognizerExifJPEG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
