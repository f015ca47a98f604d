#pragma once
// One 12-byte IFD entry of a parsed TIFF tree and the readers of its value. A value of at most
// four bytes is stored inside the entry (FRawValue); a longer one lies at FValueOffset,
// relative to the tag's origin, and is read through the parser that owns the tree.

#include "FileInf/TiffNode.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class TiffParser;

/// TIFF field types (element sizes in FileInf/TiffTags.h).
enum ETiffFieldType : uint16_t
{
    tftByte = 1,
    tftAscii = 2,
    tftShort = 3,
    tftLong = 4,
    tftRational = 5,
    tftSByte = 6,
    tftUndefined = 7,
    tftSShort = 8,
    tftSLong = 9,
    tftSRational = 10,
    tftFloat = 11,
    tftDouble = 12,
    tftIFD = 13,
};

class TiffTag final : public TiffNode
{
public:
    TiffTag(TiffNode* parent, EByteOrder byteOrder) : TiffNode(tnTag, byteOrder, parent) {}

    /// FCount x element size, in 32 bits (as the entry decides inline or out of line).
    uint32_t valueByteSize() const;
    /// absoluteBaseOffset() + FValueOffset.
    uint64_t absoluteValueOffset() const;

    /// length bytes of the value from offset. A range outside the value throws
    /// Utils::DataAccessError{absolute value position + offset, length}; an out-of-line value
    /// the parser cannot supply gives null. The pointer follows the parser's getData rules.
    const uint8_t* getValueData(TiffParser& parser, uint32_t offset, uint32_t length) const;
    /// The value as text, up to maximum bytes and cut at the first zero byte. False for the
    /// numeric types (SHORT, LONG, RATIONAL, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD) and
    /// for data that cannot be read; never throws.
    bool getString(TiffParser& parser, uint32_t maximum, std::string& out) const;
    /// The first element, zero-extended: BYTE/SBYTE, SHORT/SSHORT, LONG/SLONG. False for other
    /// types or unreadable data; never throws.
    bool getUInt(TiffParser& parser, uint32_t& out) const;
    /// The first element of a RATIONAL or SRATIONAL value, both halves unsigned. False for
    /// other types or unreadable data; never throws.
    bool getRational(TiffParser& parser, uint32_t& numerator, uint32_t& denominator) const;
    /// The first element of an inline value by element size: 2 bytes as 16-bit, 4 as 32-bit,
    /// otherwise the first byte. For 8-byte types (inline only with count 0) the first four
    /// bytes as 32-bit.
    uint32_t getInlineNumber() const;

    /// True when the field type is known (1 to 13) and the count lies in 1 to 0x7FFFFFF.
    bool isValidEntry() const;
    /// True for the tags whose IFDs belong to the file's own images: field type IFD, SubIFDs
    /// (330), Exif (34665), GPS (34853) and Interoperability (40965). Maker notes, 34954 and
    /// the embedded Exif JPEG (46) point to someone else's data.
    bool isStandardPointer() const;

    uint16_t FTag = 0;
    uint16_t FFieldType = 0;
    uint32_t FCount = 0;
    bool FValueIsOffset = false;
    uint32_t FValueOffset = 0;  ///< meaningful when FValueIsOffset
    uint8_t FRawValue[4] = {};  ///< the entry's last four bytes as stored
};

}  // namespace FileInf
