#include "FileInf/ZIPParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"
#include "Utils/UnicodeCaseMaps.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace FileInf
{

namespace
{

constexpr uint32_t kZIPLocalHeader = 0x04034B50;
constexpr uint32_t kZIPCentralHeader = 0x02014B50;
constexpr uint32_t kZIPEndOfCentralDirectory = 0x06054B50;
constexpr uint32_t kZip64EndOfCentralDirectory = 0x06064B50;
constexpr uint32_t kZip64Locator = 0x07064B50;
constexpr uint32_t kZIPDataDescriptor = 0x08074B50;

constexpr uint32_t kZIPLocalHeaderLength = 30;
constexpr uint32_t kZIPCentralHeaderLength = 46;
constexpr uint32_t kZIPEndRecordLength = 22;
constexpr uint32_t kZip64LocatorLength = 20;
/// Names longer than this end the walk: no archiver writes them, random data often would.
constexpr uint32_t kZIPMaxNameLength = 2048;
/// A 32-bit sized entry never holds more data than this, descriptor included: the search for
/// the header after a streamed entry stops here instead of running to the end of a device.
constexpr uint64_t kZIPMaxStreamedEntrySpan = (uint64_t{1} << 32) + 16;

constexpr uint16_t kZIPFlagEncrypted = 0x0001;
constexpr uint16_t kZIPFlagDataDescriptor = 0x0008;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kSizeInZip64Extra = 0xFFFFFFFF;

constexpr uint8_t kZIPLocalSignatureBytes[] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kZIPCentralSignatureBytes[] = {0x50, 0x4B, 0x01, 0x02};

struct ZIPMemberType
{
    std::string_view FName;
    EFileType FType;
};
constexpr ZIPMemberType kZIPMemberTypes[] = {
    {"word/document.xml", ftDOCX},
    {"ppt/presentation.xml", ftPPTX},
    {"xl/workbook.xml", ftXLSX},
    {"meta-inf/manifest.mf", ftJAR},
};
/// A streamed member of this name makes an ODF document.
constexpr std::string_view kZIPStreamedODFContent = "content.xml";

/// Whether the name, lower-cased, could be one of the names above. Most names are ASCII and of
/// another length: the Unicode case map, which may change a name's length, is then not needed.
bool zipMayNameAType(std::string_view name)
{
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    for (const ZIPMemberType& member : kZIPMemberTypes)
        if (name.size() == member.FName.size())
            return true;
    return name.size() == kZIPStreamedODFContent.size();
}

/// The 64-bit sizes of a zip64 extra field (id 1) in the extra bytes: the uncompressed size
/// first, then the compressed size, each present only when its 32-bit field is all ones.
/// False when there is no such field.
bool zipReadZip64Sizes(const uint8_t* extra, uint32_t length, uint64_t& compressed, uint64_t& uncompressed)
{
    for (uint32_t at = 0; at + 4 <= length;)
    {
        const uint16_t id = Utils::fromLittleEndian16(extra + at);
        const uint32_t fieldLength = Utils::fromLittleEndian16(extra + at + 2);
        const uint32_t data = at + 4;
        if (fieldLength > length - data)
            return false;
        if (id == kZip64ExtraId)
        {
            uint32_t next = data;
            if (uncompressed == kSizeInZip64Extra && next + 8 <= data + fieldLength)
            {
                uncompressed = Utils::fromLittleEndian64(extra + next);
                next += 8;
            }
            if (compressed == kSizeInZip64Extra && next + 8 <= data + fieldLength)
                compressed = Utils::fromLittleEndian64(extra + next);
            return true;
        }
        at = data + fieldLength;
    }
    return false;
}

}  // namespace

ZIPParser::ZIPParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : ArchiveParser(view, start, end)
{
}

ZIPParser::~ZIPParser() = default;

EParseResult ZIPParser::doParse()
{
    FFileType = ftZIP;
    uint64_t position = 0;
    for (;;)
    {
        const uint8_t* header = getDataOrThrow(position, kZIPLocalHeaderLength);
        const uint32_t nameLength = Utils::fromLittleEndian16(header + 26);
        if (Utils::fromLittleEndian32(header) != kZIPLocalHeader || nameLength > kZIPMaxNameLength)
            break;
        const uint16_t flags = Utils::fromLittleEndian16(header + 6);
        uint64_t compressed = Utils::fromLittleEndian32(header + 18);
        uint64_t uncompressed = Utils::fromLittleEndian32(header + 22);
        const uint32_t extraLength = Utils::fromLittleEndian16(header + 28);
        if (flags & kZIPFlagEncrypted)
            FEncrypted = true;

        // The header was readable, so it lies inside the window: no sum below can wrap.
        const uint64_t nameAt = position + kZIPLocalHeaderLength;
        // The name is looked at in place (it ends at its first zero byte); the pointer holds
        // until the next read.
        const auto* nameBytes = reinterpret_cast<const char*>(nameLength ? getDataOrThrow(nameAt, nameLength) : nullptr);
        const std::string_view name(nameBytes, nameLength ? std::find(nameBytes, nameBytes + nameLength, '\0') - nameBytes : 0);
        KX_LOG_THIS(Log::llDebug) << "FileName " << name;
        const bool isDirectory = !name.empty() && name.back() == '/';
        const std::string lowerName = zipMayNameAType(name) ? Utils::unicodeToLower(std::string(name)) : std::string();
        for (const ZIPMemberType& member : kZIPMemberTypes)
            if (lowerName == member.FName)
                FFileType = member.FType;

        // Sizes of all ones stand for 64-bit sizes in the zip64 extra field. A streamed entry
        // with that field (even beside sizes of 0) has 64-bit sizes in its data descriptor.
        bool zip64 = false;
        if ((compressed == kSizeInZip64Extra || uncompressed == kSizeInZip64Extra ||
             (flags & kZIPFlagDataDescriptor)) && extraLength > 0)
            if (const uint8_t* extra = getData(nameAt + nameLength, extraLength))
                zip64 = zipReadZip64Sizes(extra, extraLength, compressed, uncompressed);

        countEntry(compressed, uncompressed, isDirectory ? ekDirectory : ekFile);
        const uint64_t dataStart = nameAt + nameLength + extraLength;
        if (!(flags & kZIPFlagDataDescriptor))
            position = Utils::saturatingAdd(dataStart, compressed);
        else
        {
            if (compressed == 0 && lowerName == kZIPStreamedODFContent)
                FFileType = ftSXC;
            position = skipStreamedEntry(dataStart, compressed, zip64);
        }
    }
    if (position == 0)
        return ParseFailed;

    const uint8_t* central = getDataOrThrow(position, kZIPCentralHeaderLength);
    if (Utils::fromLittleEndian32(central) != kZIPCentralHeader)
    {
        FFileSize = position;
        return ParseIncomplete;
    }
    while (central && Utils::fromLittleEndian32(central) == kZIPCentralHeader)
    {
        const uint64_t variable = uint64_t{Utils::fromLittleEndian16(central + 28)} +
                                  Utils::fromLittleEndian16(central + 30) +
                                  Utils::fromLittleEndian16(central + 32);
        position = Utils::saturatingAdd(position, kZIPCentralHeaderLength + variable);
        central = getData(position, kZIPCentralHeaderLength);
    }

    // Archives with 64-bit counts or offsets put the zip64 end record and its locator before
    // the classic end record.
    if (const uint8_t* record = getData(position, 12);
        record && Utils::fromLittleEndian32(record) == kZip64EndOfCentralDirectory)
        position = Utils::saturatingAdd(position, Utils::saturatingAdd(12, Utils::fromLittleEndian64(record + 4)));
    if (const uint8_t* locator = getData(position, kZip64LocatorLength);
        locator && Utils::fromLittleEndian32(locator) == kZip64Locator)
        position += kZip64LocatorLength;

    const uint8_t* end = getData(position, kZIPEndRecordLength);
    if (end && Utils::fromLittleEndian32(end) == kZIPEndOfCentralDirectory)
    {
        FFileSize = position + kZIPEndRecordLength + Utils::fromLittleEndian16(end + 20);
        return ParseComplete;
    }
    FFileSize = position;
    return ParseIncomplete;
}

uint64_t ZIPParser::skipStreamedEntry(uint64_t dataStart, uint64_t compressed, bool zip64)
{
    // The descriptor holds the CRC and the two sizes, 32-bit or (zip64) 64-bit, optionally
    // behind its own signature.
    const uint64_t sizesLength = zip64 ? 16 : 8;
    const uint64_t unsignedLength = 4 + sizesLength;
    const uint64_t signedLength = 4 + unsignedLength;
    if (compressed != 0)
    {
        const uint64_t descriptor = Utils::saturatingAdd(dataStart, compressed);
        const bool hasSignature = Utils::fromLittleEndian32(getDataOrThrow(descriptor, 4)) == kZIPDataDescriptor;
        return Utils::saturatingAdd(descriptor, hasSignature ? signedLength : unsignedLength);
    }

    // Streamed without sizes: the entry ends where the next header begins. The last entry is
    // followed by the central directory; a local header found further on belongs to whatever
    // file comes next on the device.
    const uint64_t searchEnd = Utils::saturatingAdd(dataStart, kZIPMaxStreamedEntrySpan);
    uint64_t next = scanFor(kZIPLocalSignatureBytes, sizeof kZIPLocalSignatureBytes, dataStart, searchEnd);
    if (const uint64_t central = scanFor(kZIPCentralSignatureBytes, sizeof kZIPCentralSignatureBytes, dataStart,
                                         next == NotFound ? searchEnd : next);
        central != NotFound)
        next = central;
    if (next == NotFound)
        return dataStart;

    // The sizes stand in the descriptor right before that header; it counts when its
    // compressed size spans exactly the data in front of it.
    for (const uint64_t length : {signedLength, unsignedLength})
    {
        if (next - dataStart < length)
            continue;
        const uint64_t descriptor = next - length;
        const uint8_t* bytes = getData(descriptor, static_cast<uint32_t>(length));
        if (!bytes)
            continue;
        const bool isSigned = length == signedLength;
        if (isSigned && Utils::fromLittleEndian32(bytes) != kZIPDataDescriptor)
            continue;
        const uint8_t* sizes = bytes + (isSigned ? 8 : 4);
        const uint64_t packed = zip64 ? Utils::fromLittleEndian64(sizes) : Utils::fromLittleEndian32(sizes);
        const uint64_t unpacked = zip64 ? Utils::fromLittleEndian64(sizes + 8) : Utils::fromLittleEndian32(sizes + 4);
        if (packed == descriptor - dataStart)
        {
            FCompressedSize = Utils::saturatingAdd(FCompressedSize, packed);
            FUncompressedSize = Utils::saturatingAdd(FUncompressedSize, unpacked);
            break;
        }
    }
    return next;
}

}  // namespace FileInf
