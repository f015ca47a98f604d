/*
 * Recognises two QuickTake signatures, sets camera model and picture size from them or from the
 * header, and computes the file size only if wantFileSize() asks for it.
 */
#include "FileInf/QTKParser.h"

#include "Utils/ByteOrder.h"

#include <cstring>

namespace FileInf
{

QTKParser::QTKParser(Utils::DataView* view, uint64_t start, uint64_t end) : Parser(view, start, end) {}

QTKParser::~QTKParser() = default;

void QTKParser::reset()
{
    FMake.clear();
    FModel.clear();
    FWidth = FHeight = 0;
}

EParseResult QTKParser::doParse()
{
    const auto u16 = [this](uint64_t offset) { return Utils::fromBigEndian16(getDataOrThrow(offset, 2)); };
    const auto u32 = [this](uint64_t offset) { return Utils::fromBigEndian32(getDataOrThrow(offset, 4)); };

    const uint8_t* magic = getDataOrThrow(0, 4);
    if (std::memcmp(magic, "qktk", 4) == 0)
    {
        FMake = "Apple";
        FModel = "QuickTake 100";
        FHeight = u16(544);
        FWidth = u16(546);
    }
    else if (std::memcmp(magic, "qktn", 4) == 0)
    {
        FMake = "Apple";
        // The byte at 5 tells apart the two models that share this signature.
        FModel = getDataOrThrow(5, 1)[0] ? "QuickTake 200" : "QuickTake 150";
        FWidth = 640;
        FHeight = 480;
    }
    else
    {
        return ParseFailed;
    }
    if (!wantFileSize())
        return ParseComplete;

    if (const uint64_t offset = u32(8))
    {
        // An offset of 1000 whose length field holds 50 gives 1062; offset is 64 bits wide, so the
        // sum can't wrap.
        FFileSize = offset + u32(offset + 8) + 12;
        return ParseComplete;
    }
    // Without the offset, a marker starting in [560, 576) leads to the size (the search's end
    // bounds where a match ends).
    static constexpr uint8_t kMarker[4] = {0x7F, 0xFF, 0x7F, 0xFF};
    const uint64_t marker = scanFor(kMarker, 4, 560, 576 + 3);
    // Make, model and dimensions are already set here; only the size is unknown.
    if (marker == NotFound)
        return ParseIncomplete;
    FFileSize = uint64_t{u32(marker + 6)} + 700;
    return ParseComplete;
}

}  // namespace FileInf
