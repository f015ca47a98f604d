/*
 * Holds one record of facts about a file and turns them into text by attribute id. Each setter
 * stores its value and marks the attribute as present; has tests that mark in the bit mask
 * FPresent, and getAttributeText returns text only for attributes that pass it. Category, device
 * name and resolution have no value of their own: the setters of their sources mark them, and they
 * are worked out on reading. The name table maps ids to names and back.
 */
#include "FileInf/FileInformation.h"

#include "Utils/UnicodeCaseMaps.h"

#include <cstdio>
#include <ostream>
#include <utility>

namespace FileInf
{

namespace
{

// The position in this table is the EAttribute value, so the order must follow the enum. A surplus
// name fails to compile, but a shortage leaves null pointers at the end, which findAttribute would
// then read as strings.
constexpr const char* kAttributeNames[kAttributeCount] = {
    "FileType",       "Category",        "FileSize",
    "Misc1",          "Misc2",           "EstimatedFileSize",
    "Encrypted",      "ByteOrder",       "DeviceBrand",
    "DeviceModel",    "DeviceName",      "OriginalFileName",
    "TimeStamp",      "Author",          "Title",
    "Copyright",      "Description",     "Artist",
    "Album",          "Genre",           "TrackNumber",
    "Width",          "Height",          "Resolution",
    "BitsPerPixel",   "HorizontalPixelsPerMeter", "VerticalPixelsPerMeter",
    "ISOSpeedRatings", "ExposureTime",   "FNumber",
    "Duration",       "BitRate",         "VideoChannels",
    "VideoBitRate",   "VideoFramesPerSecond", "AudioChannels",
    "AudioBitRate",   "AudioFrequency",  "CompressedSize",
    "UncompressedSize", "FileCount",     "DirectoryCount",
};

// Guards both uses of an id as a number: the index into the name table and the shift count in has.
constexpr bool isAttribute(EAttribute attribute)
{
    return attribute >= 0 && attribute < kAttributeCount;
}

// Formats into a stack buffer first and falls back to a string of the exact size. The format must
// take exactly one double: "%1.1f" with 2.8 gives "2.8".
std::string formatFloat(const char* format, float value)
{
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, static_cast<double>(value));
    // snprintf reports an encoding error as a negative length; the result is then an empty text.
    if (length < 0)
        return {};
    // The length leaves out the closing zero byte, so 63 characters fit the buffer and 64 do not.
    if (static_cast<std::size_t>(length) < sizeof text)
        return std::string(text, static_cast<std::size_t>(length));
    // Only values near FLT_MAX need more than 64 characters in "%f" notation.
    std::string wide(static_cast<std::size_t>(length) + 1, '\0');
    // The string has one character more than the text because snprintf also writes a zero byte;
    // the resize then drops it.
    std::snprintf(wide.data(), wide.size(), format, static_cast<double>(value));
    wide.resize(static_cast<std::size_t>(length));
    return wide;
}

}  // namespace

// Prints the pair as stored, without reducing it or dividing, so 10/2000 stays "10/2000" and a
// zero denominator does no harm.
std::ostream& printRational(std::ostream& out, const Rational& value)
{
    return out << value.FNumerator << '/' << value.FDenominator;
}

const char* getAttributeName(EAttribute attribute)
{
    return isAttribute(attribute) ? kAttributeNames[attribute] : "<unknown>";
}

// The match is exact and case-sensitive: "Width" is found, "width" gives atNoAttribute.
EAttribute findAttribute(std::string_view name)
{
    for (int32_t id = 0; id < kAttributeCount; ++id)
        if (name == kAttributeNames[id])
            return static_cast<EAttribute>(id);
    return atNoAttribute;
}

FileInformation::FileInformation()
{
    // Goes through the setter so that even a new record has a file type and a category present.
    setFileType(ftUnknown);
}

// Replacing the whole object resets values and presence marks together. Afterwards the file type
// is present again as ftUnknown, as in a new record.
void FileInformation::clear()
{
    *this = FileInformation();
}

bool FileInformation::has(EAttribute attribute) const
{
    // The range check must come first, since shifting by a negative count or by 64 and more is
    // undefined. The one is 64 bits wide because ids pass 31: DirectoryCount stands at index 41 of
    // the name table.
    return isAttribute(attribute) && (FPresent & (uint64_t{1} << attribute)) != 0;
}

// Marks an attribute without giving it a value, so a reader gets whatever the field holds at that
// time. Ids out of range are ignored.
void FileInformation::setPresent(EAttribute attribute)
{
    if (isAttribute(attribute))
        mark(attribute);
}

void FileInformation::setFileType(EFileType type)
{
    FFileType = type;
    mark(atFileType);
    // The category follows from the type, so the two become present together.
    mark(atCategory);
}

EFileCategory FileInformation::getCategory() const
{
    return getFileTypeCategory(FFileType);
}

// Zero and empty values count as present too: after setFileSize(0) the attribute's text is "0". A
// caller that takes zero to mean unknown must not call the setter.
void FileInformation::setFileSize(uint64_t value) { FFileSize = value; mark(atFileSize); }
void FileInformation::setMisc1(std::string value) { FMisc1 = std::move(value); mark(atMisc1); }
void FileInformation::setMisc2(std::string value) { FMisc2 = std::move(value); mark(atMisc2); }
void FileInformation::setEstimatedFileSize(uint64_t value)
{
    FEstimatedFileSize = value;
    mark(atEstimatedFileSize);
}
void FileInformation::setEncrypted(bool value) { FEncrypted = value; mark(atEncrypted); }
void FileInformation::setByteOrder(EByteOrder value) { FByteOrder = value; mark(atByteOrder); }

void FileInformation::setDeviceBrand(std::string value)
{
    FDeviceBrand = std::move(value);
    mark(atDeviceBrand);
    // Either brand or model is enough for a device name, so both setters mark it.
    mark(atDeviceName);
}

void FileInformation::setDeviceModel(std::string value)
{
    FDeviceModel = std::move(value);
    mark(atDeviceModel);
    mark(atDeviceName);
}

void FileInformation::setOriginalFileName(std::string value)
{
    FOriginalFileName = std::move(value);
    mark(atOriginalFileName);
}
void FileInformation::setTimeStamp(std::string value) { FTimeStamp = std::move(value); mark(atTimeStamp); }
void FileInformation::setAuthor(std::string value) { FAuthor = std::move(value); mark(atAuthor); }
void FileInformation::setTitle(std::string value) { FTitle = std::move(value); mark(atTitle); }
void FileInformation::setCopyright(std::string value) { FCopyright = std::move(value); mark(atCopyright); }
void FileInformation::setDescription(std::string value)
{
    FDescription = std::move(value);
    mark(atDescription);
}
void FileInformation::setArtist(std::string value) { FArtist = std::move(value); mark(atArtist); }
void FileInformation::setAlbum(std::string value) { FAlbum = std::move(value); mark(atAlbum); }
void FileInformation::setGenre(std::string value) { FGenre = std::move(value); mark(atGenre); }
void FileInformation::setTrackNumber(int32_t value) { FTrackNumber = value; mark(atTrackNumber); }

void FileInformation::setWidth(uint32_t value)
{
    FWidth = value;
    mark(atWidth);
    // A resolution needs both sides. Width and height each look for the other, so it becomes
    // present with the second of them, whichever order they are set in.
    if (has(atHeight))
        mark(atResolution);
}

void FileInformation::setHeight(uint32_t value)
{
    FHeight = value;
    mark(atHeight);
    if (has(atWidth))
        mark(atResolution);
}

void FileInformation::setBitsPerPixel(uint32_t value) { FBitsPerPixel = value; mark(atBitsPerPixel); }
void FileInformation::setHorizontalPixelsPerMeter(uint32_t value)
{
    FHorizontalPixelsPerMeter = value;
    mark(atHorizontalPixelsPerMeter);
}
void FileInformation::setVerticalPixelsPerMeter(uint32_t value)
{
    FVerticalPixelsPerMeter = value;
    mark(atVerticalPixelsPerMeter);
}
void FileInformation::setISOSpeedRatings(uint32_t value)
{
    FISOSpeedRatings = value;
    mark(atISOSpeedRatings);
}
void FileInformation::setExposureTime(uint64_t numerator, uint64_t denominator)
{
    FExposureTime = {numerator, denominator};
    mark(atExposureTime);
}
void FileInformation::setFNumber(float value) { FFNumber = value; mark(atFNumber); }
void FileInformation::setDuration(float value) { FDuration = value; mark(atDuration); }
void FileInformation::setBitRate(uint32_t value) { FBitRate = value; mark(atBitRate); }
void FileInformation::setVideoChannels(uint32_t value) { FVideoChannels = value; mark(atVideoChannels); }
void FileInformation::setVideoBitRate(uint32_t value) { FVideoBitRate = value; mark(atVideoBitRate); }
void FileInformation::setVideoFramesPerSecond(float value)
{
    FVideoFramesPerSecond = value;
    mark(atVideoFramesPerSecond);
}
void FileInformation::setAudioChannels(uint32_t value) { FAudioChannels = value; mark(atAudioChannels); }
void FileInformation::setAudioBitRate(uint32_t value) { FAudioBitRate = value; mark(atAudioBitRate); }
void FileInformation::setAudioFrequency(uint32_t value)
{
    FAudioFrequency = value;
    mark(atAudioFrequency);
}
void FileInformation::setCompressedSize(uint64_t value)
{
    FCompressedSize = value;
    mark(atCompressedSize);
}
void FileInformation::setUncompressedSize(uint64_t value)
{
    FUncompressedSize = value;
    mark(atUncompressedSize);
}
void FileInformation::setFileCount(uint32_t value) { FFileCount = value; mark(atFileCount); }
void FileInformation::setDirectoryCount(uint32_t value)
{
    FDirectoryCount = value;
    mark(atDirectoryCount);
}

// Joins brand and model, or returns the one that is present, or an empty text. "Canon" and
// "PowerShot G3" give "Canon PowerShot G3".
std::string FileInformation::getDeviceName() const
{
    const bool brand = has(atDeviceBrand);
    const bool model = has(atDeviceModel);
    if (brand && model)
    {
        // Cameras often repeat the maker in the model ("NIKON CORPORATION" / "NIKON D70"):
        // then the model alone reads best.
        const std::string firstWord = FDeviceBrand.substr(0, FDeviceBrand.find(' '));
        // Both sides are lowered, so "Canon" is also found in "CANON EOS". The word may stand
        // anywhere in the model. A brand that is present but empty matches at once and leaves the
        // model alone.
        const std::string lowerModel = Utils::unicodeToLower(FDeviceModel);
        if (lowerModel.find(Utils::unicodeToLower(firstWord)) != std::string::npos)
            return FDeviceModel;
        return FDeviceBrand + ' ' + FDeviceModel;
    }
    if (model)
        return FDeviceModel;
    if (brand)
        return FDeviceBrand;
    return {};
}

// Does not check that the sides are present; getAttributeText does that before it calls. A width
// of 640 and a height of 480 give "640x480".
std::string FileInformation::getResolution() const
{
    return std::to_string(FWidth) + 'x' + std::to_string(FHeight);
}

std::string FileInformation::getAttributeText(EAttribute attribute) const
{
    // An absent attribute and a present but empty string both give an empty text; only has tells
    // them apart. This test also stops ids out of range.
    if (!has(attribute))
        return {};
    // There is no default label, so a compiler that checks enum switches can report a new id that
    // has no case here.
    switch (attribute)
    {
    case atFileType: return getFileTypeName(FFileType);
    case atCategory: return getFileCategoryName(getCategory());
    case atFileSize: return std::to_string(FFileSize);
    case atMisc1: return FMisc1;
    case atMisc2: return FMisc2;
    case atEstimatedFileSize: return std::to_string(FEstimatedFileSize);
    case atEncrypted: return FEncrypted ? "true" : "false";
    case atByteOrder: return getByteOrderName(FByteOrder);
    case atDeviceBrand: return FDeviceBrand;
    case atDeviceModel: return FDeviceModel;
    case atDeviceName: return getDeviceName();
    case atOriginalFileName: return FOriginalFileName;
    case atTimeStamp: return FTimeStamp;
    case atAuthor: return FAuthor;
    case atTitle: return FTitle;
    case atCopyright: return FCopyright;
    case atDescription: return FDescription;
    case atArtist: return FArtist;
    case atAlbum: return FAlbum;
    case atGenre: return FGenre;
    case atTrackNumber: return std::to_string(FTrackNumber);
    case atWidth: return std::to_string(FWidth);
    case atHeight: return std::to_string(FHeight);
    case atResolution: return getResolution();
    case atBitsPerPixel: return std::to_string(FBitsPerPixel);
    case atHorizontalPixelsPerMeter: return std::to_string(FHorizontalPixelsPerMeter);
    case atVerticalPixelsPerMeter: return std::to_string(FVerticalPixelsPerMeter);
    case atISOSpeedRatings: return std::to_string(FISOSpeedRatings);
    case atExposureTime:
        return std::to_string(FExposureTime.FNumerator) + '/' +
               std::to_string(FExposureTime.FDenominator);
    case atFNumber: return formatFloat("%1.1f", FFNumber);
    case atDuration: return formatFloat("%1.1f", FDuration);
    case atBitRate: return std::to_string(FBitRate);
    case atVideoChannels: return std::to_string(FVideoChannels);
    case atVideoBitRate: return std::to_string(FVideoBitRate);
    // Frame rates keep two decimals, where the other float values keep one, so that 29.97 and
    // 30.00 stay distinct.
    case atVideoFramesPerSecond: return formatFloat("%1.2f", FVideoFramesPerSecond);
    case atAudioChannels: return std::to_string(FAudioChannels);
    case atAudioBitRate: return std::to_string(FAudioBitRate);
    case atAudioFrequency: return std::to_string(FAudioFrequency);
    case atCompressedSize: return std::to_string(FCompressedSize);
    case atUncompressedSize: return std::to_string(FUncompressedSize);
    case atFileCount: return std::to_string(FFileCount);
    case atDirectoryCount: return std::to_string(FDirectoryCount);
    case atNoAttribute: break;
    }
    return {};
}

}  // namespace FileInf
