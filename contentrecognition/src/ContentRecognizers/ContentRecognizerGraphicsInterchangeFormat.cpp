/*
 * Sizes a GIF by walking its blocks from the screen descriptor to the trailer. One running offset
 * is shared by doAnalyze and its sub-block lambda, and it stands behind the bytes already
 * consumed, so at the trailer it is the file's size. An unknown block tag or an offset past the
 * type's largest size ends the walk without a result.
 */
#include "ContentRecognizers/ContentRecognizerGraphicsInterchangeFormat.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Log/Log.h"

#include <cstring>

namespace ContentRecognition
{

namespace Gif
{
namespace
{

constexpr uint8_t ExtensionIntroducer = 0x21;
constexpr uint8_t ImageSeparator = 0x2C;
constexpr uint8_t Trailer = 0x3B;
/// Behind the separator: left, top, width, height (2 bytes each), flags, LZW code size.
constexpr uint64_t ImageDescriptorRest = 10;

/// Bytes of the colour table that the packed flags announce, 0 when there is none.
uint64_t colourTableSize(uint8_t flags)
{
    // The low three bits give the entry count as a power of two, at three bytes an entry: flags
    // 0xF7 give 2 << 7 = 256 entries, 768 bytes.
    return (flags & 0x80) ? 3 * (uint64_t(2) << (flags & 7)) : 0;
}

}  // namespace
}  // namespace Gif

ContentRecognizerGraphicsInterchangeFormat::ContentRecognizerGraphicsInterchangeFormat(
    Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrGraphicsInterchangeFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerGraphicsInterchangeFormat::create(
    Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerGraphicsInterchangeFormat>(view);
}

bool ContentRecognizerGraphicsInterchangeFormat::analyzeOnce()
{
    const uint8_t* signature = getDataOrThrow(0, 6);
    return std::memcmp(signature, "GIF87a", 6) == 0 || std::memcmp(signature, "GIF89a", 6) == 0;
}

ErrorCodes::EResult ContentRecognizerGraphicsInterchangeFormat::doAnalyze()
{
    using namespace Gif;
    // Every step moves forward by at least one byte; a walk past the type's largest size ends
    // without a result.
    const uint64_t limit = FDefinition->MaxAllowedSize;
    // Moves offset behind a chain of length-prefixed sub-blocks, including the zero length that
    // closes it: 02 AA BB 00 advances it by 4. False means the limit was passed.
    auto skipSubBlocks = [&](uint64_t& offset) {
        for (;;) {
            if (offset > limit)
                return false;
            const uint8_t length = *getDataOrThrow(offset, 1);
            offset += 1 + uint64_t(length);
            if (length == 0)
                return true;
        }
    };

    const uint8_t* screen = getDataOrThrow(6, 7);
    // Signature (6) and screen descriptor (7) make 13 bytes; the global colour table, if
    // announced, follows them.
    uint64_t offset = 13 + colourTableSize(screen[4]);
    uint8_t block = 0;
    do {
        if (offset > limit)
            return ErrorCodes::resOK;
        block = *getDataOrThrow(offset, 1);
        offset += 1;
        switch (block) {
        case Trailer:
        // A 0x01 byte counts as a block without a body: the switch ends, but the loop goes on.
        case 0x01:
            break;
        case ExtensionIntroducer:
            offset += 1;  // the label
            if (!skipSubBlocks(offset))
                return ErrorCodes::resOK;
            break;
        case ImageSeparator: {
            // The flags follow four 2-byte fields, hence 8 bytes behind the separator.
            const uint8_t flags = *getDataOrThrow(offset + 8, 1);
            offset += ImageDescriptorRest + colourTableSize(flags);
            if (!skipSubBlocks(offset))
                return ErrorCodes::resOK;
            break;
        }
        default:
            KX_LOG_THIS(Log::llDebug) << "Unexpected GIF tag " << unsigned(block);
            return ErrorCodes::resOK;
        }
    } while (block != Trailer);

    addResult(FDefinition->FileTypeIds[0], offset, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
