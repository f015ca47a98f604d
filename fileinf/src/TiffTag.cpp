/*
 * Reads the value of a single TIFF directory entry, whether it sits in the entry itself or
 * elsewhere in the data. The typed getters go through getValueData, which checks the range and
 * then picks the entry's own bytes or a read through the parser. They turn a failed read,
 * exceptions included, into false, so a broken entry does not stop the caller. getInlineNumber
 * uses neither the parser nor that check.
 */
#include "FileInf/TiffTag.h"

#include "FileInf/TiffParser.h"
#include "FileInf/TiffTags.h"
#include "Utils/DataAccessError.h"
#include "Utils/StringUtils.h"

#include <algorithm>

namespace FileInf
{

uint32_t TiffTag::valueByteSize() const
{
    // 32-bit as stored: the same product decides whether the value is inline.
    return FCount * tiffFieldTypeSize(FFieldType);
}

uint64_t TiffTag::absoluteValueOffset() const
{
    return absoluteBaseOffset() + FValueOffset;
}

bool TiffTag::isValidEntry() const
{
    return FFieldType <= tftIFD && FCount >= 1 && FCount <= TiffParser::Limits::MaxElementCount;
}

bool TiffTag::isStandardPointer() const
{
    // The type tftIFD is enough for any tag. The listed ids count whatever their type, and the
    // last three are the parent ids that tiffTagName knows.
    return FFieldType == tftIFD || FTag == 330 || FTag == 34665 || FTag == 34853 || FTag == 40965;
}

const uint8_t* TiffTag::getValueData(TiffParser& parser, uint32_t offset, uint32_t length) const
{
    // The sum is 64-bit, so a large offset cannot wrap past the check. Three two-byte elements
    // make 6 bytes: offset 4 with length 2 passes, with length 4 it throws.
    if (uint64_t(offset) + length > valueByteSize())
        throw Utils::DataAccessError{absoluteValueOffset() + offset, length};
    if (FValueIsOffset)
        return parser.getData(absoluteValueOffset() + offset, length);
    return FRawValue + offset;
}

bool TiffTag::getString(TiffParser& parser, uint32_t maximum, std::string& out) const
{
    switch (FFieldType)
    {
    case tftShort:
    case tftLong:
    case tftRational:
    case tftSShort:
    case tftSLong:
    case tftSRational:
    case tftFloat:
    case tftDouble:
    case tftIFD:
        return false;
    // Types not listed above, unknown ones included, are taken as text.
    default:
        break;
    }
    try
    {
        // Longer values are cut to maximum bytes, not refused.
        const uint32_t length = std::min(valueByteSize(), maximum);
        const uint8_t* data = getValueData(parser, 0, length);
        if (!data)
            return false;
        out = Utils::textFromBuffer(data, 0, length);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool TiffTag::getUInt(TiffParser& parser, uint32_t& out) const
{
    try
    {
        // Only the first element is read. A signed byte is not sign-extended: 0xFF gives 255.
        switch (FFieldType)
        {
        case tftByte:
        case tftSByte:
            if (const uint8_t* data = getValueData(parser, 0, 1))
            {
                out = data[0];
                return true;
            }
            return false;
        case tftShort:
        case tftSShort:
            if (const uint8_t* data = getValueData(parser, 0, 2))
            {
                out = read16(data);
                return true;
            }
            return false;
        case tftLong:
        case tftSLong:
            if (const uint8_t* data = getValueData(parser, 0, 4))
            {
                out = read32(data);
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    catch (...)
    {
        return false;
    }
}

bool TiffTag::getRational(TiffParser& parser, uint32_t& numerator, uint32_t& denominator) const
{
    if (FFieldType != tftRational && FFieldType != tftSRational)
        return false;
    try
    {
        const uint8_t* data = getValueData(parser, 0, 8);
        if (!data)
            return false;
        numerator = read32(data);
        // A zero denominator is passed on as it is, so callers must check before dividing.
        denominator = read32(data + 4);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

uint32_t TiffTag::getInlineNumber() const
{
    // For 8-byte types only the first four bytes are read.
    switch (tiffFieldTypeSize(FFieldType))
    {
    case 2:
        return read16(FRawValue);
    case 4:
    case 8:
        return read32(FRawValue);
    default:
        return FRawValue[0];
    }
}

}  // namespace FileInf
