/*
 * Finds a JPEG's size without decoding it: doAnalyze walks the first segment and the APPn run
 * behind it, then takes the first end marker from there on. The walk has to come first, because an
 * embedded thumbnail in one of those segments can hold an end marker of its own. A failed check or
 * a missing end marker leaves the candidate without a result.
 */
#include "ContentRecognizers/ContentRecognizerGenericJPEG.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognizers/JpegSegments.h"
#include "ContentTypeDefinitions.h"
#include "FileInf/JPEGParser.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataView.h"

namespace ContentRecognition
{

namespace GenericJpeg
{

constexpr uint8_t kEndMarkerKey = 0;

/// The first marker behind SOI: DHT, an APPn, or DQT and COM, with which images stripped of
/// their metadata begin.
bool isFirstMarker(uint8_t code)
{
    return code == 0xC4 || code == 0xDB || code == 0xFE || JpegSegments::isAppN(code);
}

}  // namespace GenericJpeg

ContentRecognizerGenericJPEG::ContentRecognizerGenericJPEG(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrGenericJPEG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerGenericJPEG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerGenericJPEG>(view);
}

ErrorCodes::EResult ContentRecognizerGenericJPEG::doAnalyze()
{
    const uint64_t maxSize = FDefinition->MaxAllowedSize;
    const uint8_t* head = getDataOrThrow(0, 20);
    if (!GenericJpeg::isFirstMarker(head[3]))
        return ErrorCodes::resOK;

    // Behind the first segment and the APPn segments that follow it.
    uint64_t position = 2;
    // A JPEG segment length counts its own two bytes but not the marker, so a first segment of
    // length 16 at offset 2 ends at 20.
    if (!JpegSegments::stepOverSegment(position, Utils::fromBigEndian16(head + 4), maxSize))
        return ErrorCodes::resOK;
    for (;;) {
        const uint8_t* segment = getDataOrThrow(position, 4);
        if (segment[0] != 0xFF || !JpegSegments::isAppN(segment[1]))
            break;
        if (!JpegSegments::stepOverSegment(position, Utils::fromBigEndian16(segment + 2), maxSize))
            return ErrorCodes::resOK;
    }
    if (!FileInf::JPEGParser::isValidMarker(*getDataOrThrow(position + 1, 1)))
        return ErrorCodes::resOK;

    const uint64_t end = findSearchKey(GenericJpeg::kEndMarkerKey, position, maxSize);
    // The hit is the offset of the marker's first byte; adding 2 includes the marker in the size.
    if (end != Utils::DataView::NotFound)
        addResult(FDefinition->FileTypeIds[0], end + 2, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
