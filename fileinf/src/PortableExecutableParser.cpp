/*
 * Works out the length of a PE image from its section table: the MZ header leads to the PE header,
 * whose fields give the table's place and the number of sections. The file size is the furthest
 * end of a section's raw data, and a flag tells DLL from EXE.
 */
#include "FileInf/PortableExecutableParser.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <algorithm>

namespace FileInf
{

namespace
{

constexpr uint16_t kDOSSignature = 0x5A4D;       // "MZ"
constexpr uint32_t kPESignature = 0x00004550;    // "PE\0\0"
constexpr uint16_t kExecutableImage = 0x0002;
constexpr uint16_t kDynamicLinkLibrary = 0x2000;
constexpr uint32_t kPEFileHeaderLength = 20;
constexpr uint32_t kPESectionHeaderLength = 40;

}  // namespace

PortableExecutableParser::PortableExecutableParser(Utils::DataView* view, uint64_t start,
                                                   uint64_t end)
    : Parser(view, start, end)
{
}

PortableExecutableParser::~PortableExecutableParser() = default;

EParseResult PortableExecutableParser::doParse()
{
    const uint8_t* dos = getDataOrThrow(0, 64);
    if (Utils::fromLittleEndian16(dos) != kDOSSignature)
        return ParseFailed;
    const uint64_t pe = Utils::fromLittleEndian32(dos + 60);
    if (Utils::fromLittleEndian32(getDataOrThrow(pe, 4)) != kPESignature)
        return ParseFailed;

    const uint8_t* fileHeader = getDataOrThrow(pe + 4, kPEFileHeaderLength);
    const uint32_t sections = Utils::fromLittleEndian16(fileHeader + 2);
    const uint64_t optionalHeaderLength = Utils::fromLittleEndian16(fileHeader + 16);
    const uint16_t characteristics = Utils::fromLittleEndian16(fileHeader + 18);
    if (!(characteristics & kExecutableImage))
        return ParseFailed;

    uint64_t end = 0;
    // 24 is the 4-byte signature plus the 20-byte file header: pe at 128 and an optional header of
    // 224 bytes put the table at 376.
    const uint64_t table = pe + 24 + optionalHeaderLength;
    for (uint32_t i = 0; i < sections; ++i)
    {
        const uint8_t* section = getDataOrThrow(table + uint64_t{kPESectionHeaderLength} * i, kPESectionHeaderLength);
        const uint64_t rawSize = Utils::fromLittleEndian32(section + 16);
        const uint64_t rawOffset = Utils::fromLittleEndian32(section + 20);
        // An offset of 0 means the section has no bytes in the file. Taking the maximum lets the
        // sections stand in any order.
        if (rawOffset != 0)
            end = std::max(end, rawOffset + rawSize);
    }

    FFileSize = end;
    FFileType = (characteristics & kDynamicLinkLibrary) ? ftDLL : ftEXE;
    return ParseComplete;
}

}  // namespace FileInf
