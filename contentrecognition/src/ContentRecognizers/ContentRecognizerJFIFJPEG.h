#pragma once
// Recognizer of the content type "JFIF JPEG": a JPEG that begins with a JFIF (or CJFX) APP0
// not followed by an Exif APP1 (those belong to "Exif JPEG"), sized by the marker walk.

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerJFIFJPEG : public ContentRecognizer
{
public:
    explicit ContentRecognizerJFIFJPEG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    /// Adds at most one result and returns 0; missing bytes of the APP0 segment or of the
    /// segment header behind it throw Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
