#pragma once
// Recognizer of the content type "Exif JPEG": a JPEG whose APPn run behind SOI holds an Exif
// APP1. The size is where the marker walk ends, repaired where the walk misleads: fixed-size
// images of camera models whose Exif segment is followed by no marker, TIFF data (a thumbnail
// or raw data) stored behind the end marker, the second image of a multi-picture file, maker
// data behind the end marker ("cbipcbbl") and the DYNAX 5D's preview image.

#include "ContentRecognition/ContentRecognizer.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace ContentRecognition
{

class ContentRecognizerExifJPEG : public ContentRecognizer
{
public:
    explicit ContentRecognizerExifJPEG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    /// Adds at most one result and returns 0. Missing bytes in the segment walk, in the Exif
    /// segment's header or at the byte behind it throw Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;

    /// The size of an image of a camera model whose images have a fixed size, the Exif segment
    /// ending at afterExif; 0 when the model text names none of them.
    static uint64_t fixedModelSize(std::string_view model, uint64_t afterExif);
};

}  // namespace ContentRecognition
