/*
 * Accepts a JPEG by the identifier in its first segment, leaves it alone if an Exif segment comes
 * next, and otherwise lets JPEGParser walk the markers to find the size. The two cheap header
 * checks run before the parser is set up.
 */
#include "ContentRecognizers/ContentRecognizerJFIFJPEG.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognizers/JpegSegments.h"
#include "ContentTypeDefinitions.h"
#include "FileInf/JPEGParser.h"
#include "Utils/ByteOrder.h"

#include <cstring>

namespace ContentRecognition
{

ContentRecognizerJFIFJPEG::ContentRecognizerJFIFJPEG(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrJFIFJPEG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerJFIFJPEG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerJFIFJPEG>(view);
}

ErrorCodes::EResult ContentRecognizerJFIFJPEG::doAnalyze()
{
    const uint8_t* head = getDataOrThrow(0, 20);
    // Five bytes are compared for JFIF, so its terminating zero must match too; CJFX is compared
    // without one.
    if (std::memcmp(head + 6, "JFIF", 5) != 0 && std::memcmp(head + 6, "CJFX", 4) != 0)
        return ErrorCodes::resOK;

    // An Exif APP1 right behind the APP0 makes the image an Exif JPEG.
    const uint64_t next = uint64_t(Utils::fromBigEndian16(head + 4)) + 4;
    // With an APP0 length of 16, next is 20; the identifier sits behind that segment's marker and
    // length, at 24.
    if (std::memcmp(getDataOrThrow(next, 8) + 4, "Exif", 4) == 0)
        return ErrorCodes::resOK;

    FileInf::JPEGParser parser(FView, 0, JpegSegments::parseEnd(FDefinition->MaxAllowedSize));
    JpegSegments::prepare(parser);
    if (parser.run(FileInf::ParseFileSize) != FileInf::ParseFailed)
        addResult(FDefinition->FileTypeIds[0], parser.FFileSize, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
