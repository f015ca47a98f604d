/*
 * Finds the length of a DWG drawing, which each format version stores differently. doParse reads
 * the six-character version and either computes the size on the spot or goes to parse1018 or
 * parse13_15. The first unmasks the address of a second header near the end; the second takes the
 * furthest section end and extends it over a trailing preview and second header, which it
 * recognises by 16-byte sentinels.
 */
#include "FileInf/DWGParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>
#include <ios>

namespace FileInf
{

namespace
{

constexpr uint8_t kDWGImageBegin[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                     0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
constexpr uint8_t kDWGImageEnd[16] = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                                   0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
constexpr uint8_t kDWGSecondHeaderBegin[16] = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                            0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
constexpr uint8_t kDWGSecondHeaderEnd[16] = {0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40,
                                          0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};
constexpr uint32_t kDWGSentinelLength = 16;

constexpr uint32_t kDWGVersionLength = 6;
constexpr uint32_t kDWGMaxSectionLocators = 16;
constexpr uint32_t kDWGLocatorsOffset = 0x19;
constexpr uint32_t kDWGLocatorLength = 9;
constexpr uint32_t kDWGR13HeaderRead = 25;

constexpr uint32_t kDWGMaskedHeaderOffset = 0x80;
constexpr uint32_t kDWGR2004HeaderRead = 236;
constexpr uint32_t kDWGSecondHeaderAddressOffset = 0x34;
constexpr uint64_t kDWGR2004SecondHeaderLength = 108;
constexpr uint32_t kDWGR2007HeaderRead = 984;
constexpr uint32_t kDWGR12SizeOffset = 0x24;
constexpr uint64_t kDWGR12SizeAddend = 186;

constexpr std::array<uint8_t, 108> dwgMakeHeaderMask()
{
    // Builds the mask from a linear generator whose 32-bit arithmetic is meant to wrap. Each byte
    // is bits 16 to 23 of the new seed: the first seed is 0x29E2C0, so the mask starts with 0x29.
    // parse1018 depends on these exact values.
    std::array<uint8_t, 108> mask{};
    uint32_t seed = 1;
    for (uint8_t& byte : mask)
    {
        seed = seed * 0x343FD + 0x269EC3;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return mask;
}

}  // namespace

const std::array<uint8_t, 108> DWGParser::HeaderMask = dwgMakeHeaderMask();

DWGParser::DWGParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

DWGParser::~DWGParser() = default;

void DWGParser::reset()
{
    FVersion.clear();
}

bool DWGParser::sentinelAt(uint64_t position, const uint8_t (&sentinel)[16])
{
    // Data that cannot be read counts as no match, so callers can probe at the end of the file
    // without an exception.
    const uint8_t* bytes = getData(position, kDWGSentinelLength);
    return bytes && std::memcmp(bytes, sentinel, kDWGSentinelLength) == 0;
}

EParseResult DWGParser::doParse()
{
    const uint8_t* version = getDataOrThrow(0, kDWGVersionLength);
    // Stored before the version is checked, so an unhandled version still leaves its text in the
    // field.
    FVersion.assign(reinterpret_cast<const char*>(version), kDWGVersionLength);

    if (FVersion == "AC1021")
    {
        const uint8_t* header = getDataOrThrow(kDWGMaskedHeaderOffset, kDWGR2007HeaderRead);
        // The three size bytes lie three apart, highest first: 0x12, 0x34 and 0x56 give 0x123456.
        FFileSize = (uint64_t{header[0x84 - kDWGMaskedHeaderOffset]} << 16) |
                    (uint64_t{header[0x87 - kDWGMaskedHeaderOffset]} << 8) | header[0x8A - kDWGMaskedHeaderOffset];
        return ParseComplete;
    }
    if (FVersion == "AC1018")
        return parse1018();
    if (FVersion == "AC1015" || FVersion == "AC1014" || FVersion == "AC1012")
        return parse13_15();
    if (FVersion == "AC1009")
    {
        // Widened to 64 bits before the addition, so a large stored value cannot wrap.
        FFileSize = uint64_t{Utils::fromLittleEndian32(getDataOrThrow(kDWGR12SizeOffset, 4))} + kDWGR12SizeAddend;
        return ParseComplete;
    }
    KX_LOG_THIS(Log::llDebug) << "Unhandled version '" << FVersion << "'";
    return ParseFailed;
}

EParseResult DWGParser::parse1018()
{
    const uint8_t* header = getDataOrThrow(0, kDWGR2004HeaderRead);
    uint8_t address[8];
    // The header from 0x80 on is stored XORed with the mask. The mask index counts from 0x80, not
    // from the file's start, so the byte at 0xB4 pairs with mask byte 0x34.
    for (uint32_t i = 0; i < sizeof address; ++i)
        address[i] = header[kDWGMaskedHeaderOffset + kDWGSecondHeaderAddressOffset + i] ^
                     HeaderMask[kDWGSecondHeaderAddressOffset + i];
    const uint64_t secondHeader = Utils::fromLittleEndian64(address);
    KX_LOG_THIS(Log::llDebug) << "SecondHeader at 0x" << std::hex << secondHeader;
    // The second header is the last thing in the file, so its address plus its 108 bytes is the
    // length. An address near the 64-bit limit saturates instead of wrapping.
    FFileSize = Utils::saturatingAdd(secondHeader, kDWGR2004SecondHeaderLength);
    return ParseComplete;
}

EParseResult DWGParser::parse13_15()
{
    const uint8_t* header = getDataOrThrow(0, kDWGR13HeaderRead);
    const uint64_t imageSeeker = Utils::fromLittleEndian32(header + 0x0D);
    const uint32_t locators = Utils::fromLittleEndian32(header + 0x15);
    KX_LOG_THIS(Log::llDebug) << "SentinelOffset " << imageSeeker;
    // The preview's begin sentinel must stand where the header says; this and the limit on the
    // locator count reject data that merely starts with a matching version.
    if (!std::equal(kDWGImageBegin, kDWGImageBegin + kDWGSentinelLength, getDataOrThrow(imageSeeker, kDWGSentinelLength)) ||
        locators > kDWGMaxSectionLocators)
        return ParseFailed;

    // Ends early once a section reaches past the data, as the size is then already larger than
    // what is there.
    for (uint32_t i = 0; i < locators && FFileSize <= size(); ++i)
    {
        const uint8_t* locator = getDataOrThrow(kDWGLocatorsOffset + uint64_t{i} * kDWGLocatorLength, kDWGLocatorLength);
        const uint64_t seeker = Utils::fromLittleEndian32(locator + 1);
        const uint64_t length = Utils::fromLittleEndian32(locator + 5);
        const uint64_t end = seeker + length;
        // Sections need not be stored in locator order, so the furthest end counts: 0x100 plus
        // 0x200 and 0x80 plus 0x40 give 0x300. The 64-bit sum of two 32-bit values cannot wrap.
        FFileSize = std::max(FFileSize, end);
        KX_LOG_THIS(Log::llDebug) << "Index " << uint32_t{locator[0]} << " Offset " << seeker << " Size " << length
                                  << " EOS " << end;
    }

    // A preview behind all sections ends the file with its end sentinel.
    if (imageSeeker >= FFileSize)
    {
        const uint8_t* imageSize = getData(imageSeeker + kDWGSentinelLength, 4);
        if (!imageSize)
            return ParseIncomplete;
        // The preview is its begin sentinel, a 4-byte size, that many bytes and the end sentinel.
        // At 0x1000 with size 0x500 the end sentinel is expected at 0x1514 and the file ends at
        // 0x1524.
        FFileSize = imageSeeker + kDWGSentinelLength + 4 + Utils::fromLittleEndian32(imageSize);
        if (!sentinelAt(FFileSize, kDWGImageEnd))
            return ParseIncomplete;
        FFileSize += kDWGSentinelLength;
    }

    // The second header, when it follows, runs to its end sentinel.
    if (!sentinelAt(FFileSize, kDWGSecondHeaderBegin))
        return ParseComplete;
    if (const uint64_t end = scanFor(kDWGSecondHeaderEnd, kDWGSentinelLength, FFileSize, size()); end != NotFound)
        FFileSize = end;
    // Steps over the end sentinel when the scan found one, and otherwise over the begin sentinel
    // just matched.
    FFileSize += kDWGSentinelLength;
    return ParseComplete;
}

}  // namespace FileInf
