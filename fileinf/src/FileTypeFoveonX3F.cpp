#include "FileInf/FileTypeFoveonX3F.h"

#include "RawTime.h"

#include "FileInf/FillFromTiffTags.h"
#include "FileInf/TiffParser.h"
#include "Utils/ByteOrder.h"
#include "Utils/UnicodeConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeFoveonX3F::Entry = {
    {{4, {'F', 'O', 'V', 'b'}}},
    &createHandler<FileTypeFoveonX3F>,
};

namespace
{

constexpr uint32_t kX3FHeaderSize = 232;
constexpr uint32_t kMaxSections = 100;
constexpr uint32_t kDirectoryHeadSize = 12;
constexpr uint32_t kDirectoryEntrySize = 12;
constexpr uint32_t kPropertyHeadSize = 24;
constexpr uint32_t kPropertyPairSize = 8;
// Property names and values are short ("CAMMODEL", "SD14", "1/125"); a string without its
// terminator within this many characters is taken as unreadable.
constexpr uint32_t kMaxPropertyCharacters = 1024;
// Cameras write a few dozen pairs. Every pair may send two string reads of up to
// kMaxPropertyCharacters to the same bytes, so without a bound a section of eight-byte pairs
// would cost some thousand reads per byte of the file.
constexpr uint32_t kMaxProperties = 1024;
// Exposure times are stored in microseconds.
constexpr int64_t kExposureUnitsPerSecond = 1000000;

// The decimal integer at the start of a text (after blanks, with a sign), as atoi reads it but
// without its undefined overflow; nothing when there are no digits or it does not fit 32 bits.
std::optional<int64_t> parseInteger(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return value;
}

}  // namespace

bool FileTypeFoveonX3F::analyze()
{
    const uint8_t* header = getDataOrThrow(0, kX3FHeaderSize);
    FInformation->setWidth(Utils::fromLittleEndian32(header + 28));
    FInformation->setHeight(Utils::fromLittleEndian32(header + 32));

    // The section directory sits in the last two blocks of the file. The search ends at the
    // file's end: the rest of its last block is not data, and a view may refuse to read it.
    static constexpr uint8_t kDirectoryMagic[] = {'S', 'E', 'C', 'd'};
    const uint64_t blocks = blockCount();
    const uint64_t searchBegin = blocks > 1 ? (blocks - 2) * blockSize() : 0;
    const uint64_t directory = scanFor(kDirectoryMagic, 4, searchBegin, std::min(size(), FSize));
    if (directory == NotFound)
        return false;
    const uint32_t count = Utils::fromLittleEndian32(getDataOrThrow(directory + 8, 4));
    if (count > kMaxSections)
        return false;
    FInformation->setFileType(ftX3F);

    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* entry =
            getDataOrThrow(directory + kDirectoryHeadSize + uint64_t{kDirectoryEntrySize} * i, kDirectoryEntrySize);
        const uint64_t offset = Utils::fromLittleEndian32(entry);
        const uint32_t length = Utils::fromLittleEndian32(entry + 4);
        if (std::memcmp(entry + 8, "IMA", 3) == 0)
            readPreview(offset, length);
        else if (std::memcmp(entry + 8, "PROP", 4) == 0)
        {
            readProperties(offset, length);
            return true;
        }
    }
    return true;
}

void FileTypeFoveonX3F::readPreview(uint64_t offset, uint32_t length)
{
    // A JPEG preview with an Exif block: SOI, APP1 marker, length, "Exif" 00 00, TIFF header.
    static constexpr uint8_t kExifJPEG[] = {0xFF, 0xD8, 0xFF, 0xE1};
    const uint64_t jpeg = scanFor(kExifJPEG, 4, offset, offset + length);
    if (jpeg == NotFound)
        return;
    TiffParser exif(this, jpeg + 12);
    if (exif.parse() == ParseFailed)
        return;
    FInformation->setByteOrder(exif.FByteOrder);
    fillFromTiffTags(*exif.FRoot, exif, *FInformation);
}

void FileTypeFoveonX3F::readProperties(uint64_t offset, uint32_t length)
{
    const uint8_t* head = getDataOrThrow(offset, kPropertyHeadSize);
    const uint32_t storedCount = Utils::fromLittleEndian32(head + 8);
    // Pairs beyond the section's own length, or beyond the first kMaxProperties, are not read.
    const uint32_t fitting = length > kPropertyHeadSize ? (length - kPropertyHeadSize) / kPropertyPairSize : 0;
    const uint32_t count = std::min({storedCount, fitting, kMaxProperties});
    const uint64_t pairs = offset + kPropertyHeadSize;
    const uint64_t characters = pairs + uint64_t{kPropertyPairSize} * storedCount;

    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* pair = getDataOrThrow(pairs + uint64_t{kPropertyPairSize} * i, kPropertyPairSize);
        std::string name, value;
        if (!readString(characters + 2 * uint64_t{Utils::fromLittleEndian32(pair)}, name) ||
            !readString(characters + 2 * uint64_t{Utils::fromLittleEndian32(pair + 4)}, value))
            continue;
        applyProperty(name, value);
    }
}

bool FileTypeFoveonX3F::readString(uint64_t position, std::string& text)
{
    std::u16string units;
    for (uint32_t i = 0; i < kMaxPropertyCharacters; ++i)
    {
        const uint8_t* unit = getData(position + 2 * uint64_t{i}, 2);
        if (!unit)
            return false;
        const char16_t c = static_cast<char16_t>(Utils::fromLittleEndian16(unit));
        if (c == 0)
        {
            text = Utils::utf16ToUTF8(units);
            return true;
        }
        units.push_back(c);
    }
    return false;
}

void FileTypeFoveonX3F::applyProperty(const std::string& name, const std::string& value)
{
    if (name == "CAMMANUF")
        FInformation->setDeviceBrand(value);
    else if (name == "CAMMODEL")
        FInformation->setDeviceModel(value);
    else if (name == "AP_DESC" || (name == "APERTURE" && !FInformation->has(atFNumber)))
        FInformation->setFNumber(static_cast<float>(std::atof(value.c_str())));
    else if (name == "EXPTIME")
    {
        const std::optional<int64_t> microseconds = parseInteger(value);
        if (!microseconds || *microseconds < 0)
            return;
        int64_t n = *microseconds;
        int64_t d = kExposureUnitsPerSecond;
        for (int64_t j = 2; j <= n && j <= d && j < 500; ++j)
            while (n != 0 && d != 0 && n % j == 0 && d % j == 0)
                n /= j, d /= j;
        FInformation->setExposureTime(static_cast<uint64_t>(n), static_cast<uint64_t>(d));
    }
    else if (name == "ISO")
    {
        const std::optional<int64_t> iso = parseInteger(value);
        if (iso && *iso >= 0)
            FInformation->setISOSpeedRatings(static_cast<uint32_t>(*iso));
    }
    else if (name == "SH_DESC")
    {
        const std::string::size_type slash = value.find('/');
        if (slash == std::string::npos)
            return;
        const std::optional<int64_t> n = parseInteger(value.substr(0, slash));
        const std::optional<int64_t> d = parseInteger(value.substr(slash + 1));
        if (n && d && *n >= 0 && *d > 0)
            FInformation->setExposureTime(static_cast<uint64_t>(*n), static_cast<uint64_t>(*d));
    }
    else if (name == "TIME")
    {
        const std::optional<int64_t> seconds = parseInteger(value);
        if (seconds && *seconds >= 0)
            FInformation->setTimeStamp(formatRawTimeStamp(static_cast<uint64_t>(*seconds)));
    }
}

}  // namespace FileInf
