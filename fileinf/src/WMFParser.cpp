/*
 * Recognises EMF files and WMF files with a placeable header, and takes dimensions and file size
 * from the headers alone. The first byte picks the branch, and each branch then checks its own
 * signature before it fills in the results. Data too short for a header leaves doParse as an
 * exception, not as ParseFailed.
 */
#include "FileInf/WMFParser.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <cmath>
#include <cstdlib>

namespace FileInf
{

namespace
{

constexpr uint8_t kWMFEMFHeaderRecord = 1;
constexpr uint32_t kWMFEMFHeaderLength = 88;
constexpr uint32_t kWMFEMFSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kWMFPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kWMFPlaceableHeaderLength = 22;
constexpr uint32_t kWMFStandardHeaderLength = 18;
constexpr double kWMFScreenDotsPerInch = 96.0;

int32_t wmfSigned32(const uint8_t* bytes) { return static_cast<int32_t>(Utils::fromLittleEndian32(bytes)); }
int16_t wmfSigned16(const uint8_t* bytes) { return static_cast<int16_t>(Utils::fromLittleEndian16(bytes)); }

/// |b - a| + 1 of inclusive bounds, without overflow.
uint32_t wmfInclusiveExtent(int32_t a, int32_t b)
{
    // Bounds 0 and 99 give 100, in either order. The full int32 range gives 2^32, one more than
    // the result type holds, hence the saturation.
    return Utils::saturate32(uint64_t(std::llabs(int64_t{b} - a)) + 1);
}

/// A box of units at the given units per inch, in pixels at 96 dots per inch.
uint32_t wmfToScreenPixels(int16_t a, int16_t b, uint16_t unitsPerInch)
{
    // Adding 0.5 before floor rounds to the nearest pixel: 1000 units at 1440 per inch are 66.67,
    // so 67. unitsPerInch must not be 0.
    return Utils::saturateToUInt32(std::floor(std::abs(int32_t{b} - a) * kWMFScreenDotsPerInch / unitsPerInch + 0.5));
}

}  // namespace

WMFParser::WMFParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

WMFParser::~WMFParser() = default;

void WMFParser::reset()
{
    FWidth = 0;
    FHeight = 0;
}

EParseResult WMFParser::doParse()
{
    if (*getDataOrThrow(0, 1) == kWMFEMFHeaderRecord)
    {
        const uint8_t* header = getDataOrThrow(0, kWMFEMFHeaderLength);
        // A WMF without a placeable header can also begin with byte 1; it fails here.
        if (Utils::fromLittleEndian32(header + 40) != kWMFEMFSignature)
            return ParseFailed;
        FFileType = ftEMF;
        FWidth = wmfInclusiveExtent(wmfSigned32(header + 8), wmfSigned32(header + 16));
        FHeight = wmfInclusiveExtent(wmfSigned32(header + 12), wmfSigned32(header + 20));
        FFileSize = Utils::fromLittleEndian32(header + 48);
        return ParseComplete;
    }

    if (Utils::fromLittleEndian32(getDataOrThrow(0, 4)) != kWMFPlaceableKey)
        return ParseFailed;
    const uint8_t* placeable = getDataOrThrow(0, kWMFPlaceableHeaderLength);
    // Without a scale, width and height keep their values, 0 after reset(), and parsing goes on.
    if (const uint16_t unitsPerInch = Utils::fromLittleEndian16(placeable + 14); unitsPerInch != 0)
    {
        FWidth = wmfToScreenPixels(wmfSigned16(placeable + 6), wmfSigned16(placeable + 10), unitsPerInch);
        FHeight = wmfToScreenPixels(wmfSigned16(placeable + 8), wmfSigned16(placeable + 12), unitsPerInch);
    }
    // The standard header behind it gives the metafile's size in 16-bit words.
    const uint8_t* standard = getDataOrThrow(kWMFPlaceableHeaderLength, kWMFStandardHeaderLength);
    // The stored size leaves out the placeable header: 100 words give 200 + 22 = 222 bytes. The
    // 64-bit product cannot wrap.
    FFileSize = uint64_t{Utils::fromLittleEndian32(standard + 6)} * 2 + kWMFPlaceableHeaderLength;
    FFileType = ftWMF;
    return ParseComplete;
}

}  // namespace FileInf
