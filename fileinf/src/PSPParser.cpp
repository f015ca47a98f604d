/*
 * Walks the chain of blocks behind the fixed file header to find where the image ends, and picks
 * up dimensions, bit depth and creator data on the way. doParse hops from block to block by the
 * lengths in their headers and hands the creator block to readCreatorFields, which hops through
 * its fields in the same manner. The first spot without a block marker, or a block of length 0,
 * ends the walk, and its position is the file size.
 */
#include "FileInf/PSPParser.h"

#include "DebugLines.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>
#include <ios>

namespace FileInf
{

namespace
{

constexpr uint8_t kPSPSignature[32] = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r', 'o', ' ', 'I',
                                    'm', 'a', 'g', 'e', ' ', 'F', 'i', 'l', 'e', 0x0A, 0x1A, 0, 0, 0, 0, 0};
constexpr uint32_t kPSPFileHeaderLength = 36;
constexpr uint8_t kPSPBlockMarker[4] = {'~', 'B', 'K', 0};
constexpr uint8_t kPSPFieldMarker[4] = {'~', 'F', 'L', 0};
constexpr uint32_t kPSPBlockHeaderLength = 14;
constexpr uint32_t kPSPFieldHeaderLength = 10;
constexpr uint32_t kPSPImageAttributesRead = 38;

constexpr uint16_t kPSPImageAttributesBlock = 0;
constexpr uint16_t kPSPCreatorBlock = 1;

constexpr uint16_t kPSPTitleField = 0;
constexpr uint16_t kPSPCreationDateField = 1;
constexpr uint16_t kPSPModificationDateField = 2;
constexpr uint16_t kPSPArtistField = 3;
constexpr uint16_t kPSPCopyrightField = 4;
constexpr uint16_t kPSPDescriptionField = 5;
/// Creator texts longer than this are skipped: a 32-bit length would otherwise ask the view
/// for up to 4 GiB.
constexpr uint32_t kPSPMaxCreatorText = 64 * 1024;

// The 64-bit type widens the product: a 32-bit count of seconds times a million would wrap
// otherwise.
constexpr uint64_t kPSPMicrosecondsPerSecond = 1000000;

}  // namespace

PSPParser::PSPParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

PSPParser::~PSPParser() = default;

void PSPParser::reset()
{
    FWidth = 0;
    FHeight = 0;
    FBitDepth = 0;
    FTitle.clear();
    FArtist.clear();
    FCopyright.clear();
    FDescription.clear();
    FCreationTime = Utils::Time{};
    FModificationTime = Utils::Time{};
}

// Stops at the first spot without a field marker and reports nothing: a failed read here leaves
// the members as they are and doesn't fail the file.
void PSPParser::readCreatorFields(uint64_t position)
{
    for (;;)
    {
        const uint8_t* header = getData(position, kPSPFieldHeaderLength);
        if (!header || std::memcmp(header, kPSPFieldMarker, sizeof kPSPFieldMarker) != 0)
            return;
        const uint16_t key = Utils::fromLittleEndian16(header + 4);
        const uint32_t length = Utils::fromLittleEndian32(header + 6);
        const uint64_t data = position + kPSPFieldHeaderLength;
        std::string* text = key == kPSPTitleField       ? &FTitle
                            : key == kPSPArtistField    ? &FArtist
                            : key == kPSPCopyrightField ? &FCopyright
                            : key == kPSPDescriptionField ? &FDescription
                                                       : nullptr;
        // A text over the limit drops to the branch below, matches no date key and is only stepped
        // over.
        if (text && length <= kPSPMaxCreatorText)
        {
            // The text ends at its first zero byte, or at length if it has none.
            if (const uint8_t* bytes = getData(data, length))
                *text = std::string(reinterpret_cast<const char*>(bytes),
                                    strnlen(reinterpret_cast<const char*>(bytes), length));
        }
        else if (key == kPSPCreationDateField || key == kPSPModificationDateField)
        {
            if (const uint8_t* seconds = getData(data, 4))
                (key == kPSPCreationDateField ? FCreationTime : FModificationTime) =
                    Utils::Time::fromUnixTimeUS(Utils::fromLittleEndian32(seconds) * kPSPMicrosecondsPerSecond);
        }
        // At least the 10 header bytes are passed, so a field of length 0 can't stall the loop.
        position = Utils::saturatingAdd(data, length);
    }
}

EParseResult PSPParser::doParse()
{
    if (std::memcmp(getDataOrThrow(0, kPSPFileHeaderLength), kPSPSignature, sizeof kPSPSignature) != 0)
        return ParseFailed;

    const bool verbose = debugLinesWanted();
    uint64_t position = kPSPFileHeaderLength;
    for (;;)
    {
        const auto* header = getData(position, kPSPBlockHeaderLength);
        if (!header || std::memcmp(header, kPSPBlockMarker, sizeof kPSPBlockMarker) != 0)
            break;
        const uint16_t id = Utils::fromLittleEndian16(header + 4);
        const uint32_t lengthA = Utils::fromLittleEndian32(header + 6);
        // If the next block's marker stands here instead, its bytes read as 0x004B427E: the low
        // byte is '~' and the value is above 0x100000, which is what the test below looks for.
        const uint32_t lengthB = Utils::fromLittleEndian32(header + 10);
        FILEINF_LOG_THIS_IF(verbose, Log::llDebug) << "At 0x" << std::hex << position << " BlockType 0x" << id
                                                   << " IDCL 0x" << lengthA << " TBL 0x" << lengthB;
        // Files whose block headers hold one length have the next block's marker where the
        // second length would be.
        const uint32_t length = (lengthB & 0xFF) == '~' && lengthB > 0x100000 ? lengthA : std::max(lengthA, lengthB);

        if (id == kPSPImageAttributesBlock)
        {
            // Unlike the creator fields, these are required: too few bytes throw, and run()
            // returns ParseFailed.
            const uint8_t* attributes = getDataOrThrow(position + kPSPBlockHeaderLength, kPSPImageAttributesRead);
            FWidth = Utils::fromLittleEndian32(attributes);
            FHeight = Utils::fromLittleEndian32(attributes + 4);
            FBitDepth = Utils::fromLittleEndian16(attributes + 19);
        }
        else if (id == kPSPCreatorBlock)
            readCreatorFields(position + 10);

        if (length == 0)
            break;
        // The length counts from behind marker, id and first length, 10 bytes together: a block at
        // 36 with length 46 leads to 92.
        position = Utils::saturatingAdd(position, uint64_t{10} + length);
    }
    FFileSize = position;
    FFileType = ftPSP;
    return ParseComplete;
}

}  // namespace FileInf
