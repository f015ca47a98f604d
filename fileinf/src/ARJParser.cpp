#include "FileInf/ARJParser.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

namespace FileInf
{

namespace
{

constexpr uint16_t kARJHeaderId = 0xEA60;
constexpr uint32_t kARJMainHeaderRead = 32;
constexpr uint32_t kARJLocalHeaderRead = 34;
constexpr uint32_t kARJMinMainHeaderSize = 33;
constexpr uint32_t kARJMaxMainHeaderSize = 2600;
constexpr uint8_t kARJMainFileType = 2;
constexpr uint8_t kARJMaxSecurityVersion = 2;
/// Garbled (password-protected) entries, old-style and current secured archives.
constexpr uint8_t kARJEncryptedFlags = 0x01 | 0x02 | 0x40;

constexpr uint8_t kARJBinaryFile = 0;
constexpr uint8_t kARJTextFile = 1;
constexpr uint8_t kARJDirectory = 3;

}  // namespace

ARJParser::ARJParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : ArchiveParser(view, start, end)
{
}

ARJParser::~ARJParser() = default;

uint64_t ARJParser::skipHeader(uint64_t position, uint32_t basicSize)
{
    // id and size (4), the basic header, its CRC (4); then the extended header's size and,
    // when that is not 0, the extended header and its CRC.
    position = Utils::saturatingAdd(position, uint64_t{basicSize} + 8);
    const uint32_t extended = Utils::fromLittleEndian16(getDataOrThrow(position, 2));
    position = Utils::saturatingAdd(position, 2);
    if (extended != 0)
        position = Utils::saturatingAdd(position, uint64_t{extended} + 4);
    return position;
}

EParseResult ARJParser::doParse()
{
    const uint8_t* main = getDataOrThrow(0, kARJMainHeaderRead);
    const uint32_t mainSize = Utils::fromLittleEndian16(main + 2);
    if (main[10] != kARJMainFileType || main[9] > kARJMaxSecurityVersion || mainSize < kARJMinMainHeaderSize ||
        mainSize > kARJMaxMainHeaderSize)
        return ParseFailed;
    if (main[8] & kARJEncryptedFlags)
        FEncrypted = true;

    uint64_t position = skipHeader(0, mainSize);
    EParseResult result = ParseIncomplete;
    for (;;)
    {
        // The end marker is only the id and a size of 0: the rest of a local header is read
        // once the size says there is one, so an archive that ends with its marker is whole.
        const uint8_t* start = getDataOrThrow(position, 4);
        if (Utils::fromLittleEndian16(start) != kARJHeaderId)
            break;
        const uint32_t basicSize = Utils::fromLittleEndian16(start + 2);
        if (basicSize == 0)
        {
            position += 4;
            result = ParseComplete;
            break;
        }
        const uint8_t* header = getDataOrThrow(position, kARJLocalHeaderRead);
        const uint8_t type = header[10];
        const uint64_t compressed = Utils::fromLittleEndian32(header + 16);
        const uint64_t original = Utils::fromLittleEndian32(header + 20);
        countEntry(compressed, original,
                   type == kARJBinaryFile || type == kARJTextFile ? ekFile : type == kARJDirectory ? ekDirectory : ekOther);
        position = Utils::saturatingAdd(skipHeader(position, basicSize), compressed);
    }

    FFileSize = position;
    if (FFileCount == 0 || FDirectoryCount == 0)
        return ParseIncomplete;
    return result;
}

}  // namespace FileInf
