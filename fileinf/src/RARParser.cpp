#include "FileInf/RARParser.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

namespace FileInf
{

namespace
{

constexpr uint32_t kRARBlockHeaderLength = 7;
constexpr uint8_t kRARMarkerBlock = 0x72;
constexpr uint8_t kRARFileHeader = 0x74;
constexpr uint8_t kRARRecoveryRecord = 0x78;

constexpr uint16_t kRARFlagEncrypted = 0x0004;
constexpr uint16_t kRARFlagLargeFile = 0x0100;
constexpr uint16_t kRARFlagAdditionalSize = 0x8000;
constexpr uint32_t kRARAttributeDirectory = 0x10;

/// The part of a file header that is read: sizes, attributes and the high size words of
/// large files.
constexpr uint32_t kRARFileHeaderRead = 32;
constexpr uint32_t kRARLargeFileHeaderRead = 40;

}  // namespace

RARParser::RARParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : ArchiveParser(view, start, end)
{
}

RARParser::~RARParser() = default;

EParseResult RARParser::doParse()
{
    uint64_t position = 0;
    uint32_t blocks = 0;
    for (bool stop = false; !stop;)
    {
        const uint8_t* header = getDataOrThrow(position, kRARBlockHeaderLength);
        const uint8_t type = header[2];
        const uint16_t flags = Utils::fromLittleEndian16(header + 3);
        uint64_t size = Utils::fromLittleEndian16(header + 5);

        if (flags & kRARFlagAdditionalSize)
            size = Utils::saturatingAdd(size, Utils::fromLittleEndian32(getDataOrThrow(position + kRARBlockHeaderLength, 4)));
        // A block smaller than its own header is no block: the walk ends before it.
        if (size < kRARBlockHeaderLength)
            break;

        if ((type == kRARMarkerBlock && blocks > 0) || type == kRARRecoveryRecord || type < kRARMarkerBlock ||
            type > kRARRecoveryRecord)
            stop = true;  // a second marker, the recovery record, the end block or no block
        if (type == kRARFileHeader)
        {
            const bool large = (flags & kRARFlagLargeFile) != 0;
            const uint8_t* file = getDataOrThrow(position, large ? kRARLargeFileHeaderRead : kRARFileHeaderRead);
            uint64_t packed = Utils::fromLittleEndian32(file + 7);
            uint64_t unpacked = Utils::fromLittleEndian32(file + 11);
            if (large)
            {
                // The high words count in the data that follows the header, too.
                const uint64_t packedHigh = uint64_t{Utils::fromLittleEndian32(file + 32)} << 32;
                packed |= packedHigh;
                unpacked |= uint64_t{Utils::fromLittleEndian32(file + 36)} << 32;
                size = Utils::saturatingAdd(size, packedHigh);
            }
            if (flags & kRARFlagEncrypted)
                FEncrypted = true;
            const uint32_t attributes = Utils::fromLittleEndian32(file + 28);
            countEntry(packed, unpacked, attributes & kRARAttributeDirectory ? ekDirectory : ekFile);
        }
        ++blocks;
        position = Utils::saturatingAdd(position, size);
    }

    FFileSize = position;
    return blocks >= 2 ? ParseComplete : ParseIncomplete;
}

}  // namespace FileInf
