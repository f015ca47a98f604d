#pragma once
// What the system knows about one whole file: its type, its size and whatever a file-type
// handler read from its contents. Every attribute has a fixed id, a fixed name and a presence
// bit; an absent attribute has no text. Records are filled by identification on one thread and
// then handed over; they have no lock.

#include "FileInf/EByteOrder.h"
#include "FileInf/EFileType.h"
#include "FileInf/FileTypes.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace FileInf
{

/// Attribute ids. The numbers and names are fixed: configuration lists name attributes and the
/// properties window shows them under translation keys made of the names.
enum EAttribute : int32_t
{
    atFileType = 0,
    atCategory = 1,  ///< derived from FileType
    atFileSize = 2,
    atMisc1 = 3,
    atMisc2 = 4,
    atEstimatedFileSize = 5,
    atEncrypted = 6,
    atByteOrder = 7,
    atDeviceBrand = 8,
    atDeviceModel = 9,
    atDeviceName = 10,  ///< derived from DeviceBrand and DeviceModel
    atOriginalFileName = 11,
    atTimeStamp = 12,
    atAuthor = 13,
    atTitle = 14,
    atCopyright = 15,
    atDescription = 16,
    atArtist = 17,
    atAlbum = 18,
    atGenre = 19,
    atTrackNumber = 20,
    atWidth = 21,
    atHeight = 22,
    atResolution = 23,  ///< derived from Width and Height
    atBitsPerPixel = 24,
    atHorizontalPixelsPerMeter = 25,
    atVerticalPixelsPerMeter = 26,
    atISOSpeedRatings = 27,
    atExposureTime = 28,
    atFNumber = 29,
    atDuration = 30,
    atBitRate = 31,
    atVideoChannels = 32,
    atVideoBitRate = 33,
    atVideoFramesPerSecond = 34,
    atAudioChannels = 35,
    atAudioBitRate = 36,
    atAudioFrequency = 37,
    atCompressedSize = 38,
    atUncompressedSize = 39,
    atFileCount = 40,
    atDirectoryCount = 41,
    /// Not an attribute: the answer of findAttribute for a name it does not know.
    atNoAttribute = 42,
};

inline constexpr int32_t kAttributeCount = 42;

/// An unsigned fraction, e.g. an exposure time of 1/250 s.
struct Rational
{
    uint64_t FNumerator = 0;
    uint64_t FDenominator = 0;

    bool operator==(const Rational&) const = default;
};

/// Writes numerator, "/", denominator in decimal.
std::ostream& printRational(std::ostream& out, const Rational& value);

/// The name of the attribute ("FileType", ...); "<unknown>" for any other value.
const char* getAttributeName(EAttribute attribute);

/// The attribute whose name equals the argument exactly (case-sensitive); atNoAttribute when
/// none does.
EAttribute findAttribute(std::string_view name);

class FileInformation
{
public:
    /// A record of type Unknown: FileType and Category present, everything else absent and zero.
    FileInformation();

    /// Back to a new record: every attribute absent and zeroed, FileType Unknown and present.
    /// Nothing a handler stored before survives, present or not.
    void clear();

    bool has(EAttribute attribute) const;
    /// Marks the attribute present; values outside 0..41 are ignored.
    void setPresent(EAttribute attribute);

    /// Stores the type and marks FileType and Category present.
    void setFileType(EFileType type);
    EFileType getFileType() const { return FFileType; }
    /// The category of FileType's catalogue row.
    EFileCategory getCategory() const;

    // Each setter stores the value and marks the attribute present. Getters return the stored
    // value whether present or not (zero or empty when it was never set).
    void setFileSize(uint64_t value);
    uint64_t getFileSize() const { return FFileSize; }
    void setMisc1(std::string value);
    const std::string& getMisc1() const { return FMisc1; }
    void setMisc2(std::string value);
    const std::string& getMisc2() const { return FMisc2; }
    void setEstimatedFileSize(uint64_t value);
    uint64_t getEstimatedFileSize() const { return FEstimatedFileSize; }
    void setEncrypted(bool value);
    bool getEncrypted() const { return FEncrypted; }
    void setByteOrder(EByteOrder value);
    EByteOrder getByteOrder() const { return FByteOrder; }

    /// Also marks DeviceName present.
    void setDeviceBrand(std::string value);
    const std::string& getDeviceBrand() const { return FDeviceBrand; }
    /// Also marks DeviceName present.
    void setDeviceModel(std::string value);
    const std::string& getDeviceModel() const { return FDeviceModel; }

    void setOriginalFileName(std::string value);
    const std::string& getOriginalFileName() const { return FOriginalFileName; }
    /// A date as the handler found it; not parsed.
    void setTimeStamp(std::string value);
    const std::string& getTimeStamp() const { return FTimeStamp; }
    void setAuthor(std::string value);
    const std::string& getAuthor() const { return FAuthor; }
    void setTitle(std::string value);
    const std::string& getTitle() const { return FTitle; }
    void setCopyright(std::string value);
    const std::string& getCopyright() const { return FCopyright; }
    void setDescription(std::string value);
    const std::string& getDescription() const { return FDescription; }
    void setArtist(std::string value);
    const std::string& getArtist() const { return FArtist; }
    void setAlbum(std::string value);
    const std::string& getAlbum() const { return FAlbum; }
    void setGenre(std::string value);
    const std::string& getGenre() const { return FGenre; }
    void setTrackNumber(int32_t value);
    int32_t getTrackNumber() const { return FTrackNumber; }

    /// Also marks Resolution present when Height is present.
    void setWidth(uint32_t value);
    uint32_t getWidth() const { return FWidth; }
    /// Also marks Resolution present when Width is present.
    void setHeight(uint32_t value);
    uint32_t getHeight() const { return FHeight; }

    void setBitsPerPixel(uint32_t value);
    uint32_t getBitsPerPixel() const { return FBitsPerPixel; }
    void setHorizontalPixelsPerMeter(uint32_t value);
    uint32_t getHorizontalPixelsPerMeter() const { return FHorizontalPixelsPerMeter; }
    void setVerticalPixelsPerMeter(uint32_t value);
    uint32_t getVerticalPixelsPerMeter() const { return FVerticalPixelsPerMeter; }
    void setISOSpeedRatings(uint32_t value);
    uint32_t getISOSpeedRatings() const { return FISOSpeedRatings; }
    /// Seconds as a fraction.
    void setExposureTime(uint64_t numerator, uint64_t denominator);
    const Rational& getExposureTime() const { return FExposureTime; }
    void setFNumber(float value);
    float getFNumber() const { return FFNumber; }
    /// Seconds.
    void setDuration(float value);
    float getDuration() const { return FDuration; }
    void setBitRate(uint32_t value);
    uint32_t getBitRate() const { return FBitRate; }
    void setVideoChannels(uint32_t value);
    uint32_t getVideoChannels() const { return FVideoChannels; }
    void setVideoBitRate(uint32_t value);
    uint32_t getVideoBitRate() const { return FVideoBitRate; }
    void setVideoFramesPerSecond(float value);
    float getVideoFramesPerSecond() const { return FVideoFramesPerSecond; }
    void setAudioChannels(uint32_t value);
    uint32_t getAudioChannels() const { return FAudioChannels; }
    void setAudioBitRate(uint32_t value);
    uint32_t getAudioBitRate() const { return FAudioBitRate; }
    void setAudioFrequency(uint32_t value);
    uint32_t getAudioFrequency() const { return FAudioFrequency; }
    void setCompressedSize(uint64_t value);
    uint64_t getCompressedSize() const { return FCompressedSize; }
    void setUncompressedSize(uint64_t value);
    uint64_t getUncompressedSize() const { return FUncompressedSize; }
    void setFileCount(uint32_t value);
    uint32_t getFileCount() const { return FFileCount; }
    void setDirectoryCount(uint32_t value);
    uint32_t getDirectoryCount() const { return FDirectoryCount; }

    /// Brand and model joined for people: the model alone when it already contains the
    /// brand's first word (ignoring case), else "brand model"; whichever of the two is present
    /// when only one is; empty when neither is.
    std::string getDeviceName() const;
    /// Width "x" Height in decimal, whether present or not (check has(atResolution) first).
    std::string getResolution() const;
    /// The attribute as text for people; empty when it is absent or not an attribute id.
    std::string getAttributeText(EAttribute attribute) const;

private:
    void mark(EAttribute attribute) { FPresent |= uint64_t{1} << attribute; }

    uint64_t FPresent = 0;  ///< bit n for attribute n; bits 42 and up stay clear
    EFileType FFileType = ftUnknown;
    uint64_t FFileSize = 0;
    std::string FMisc1;
    std::string FMisc2;
    uint64_t FEstimatedFileSize = 0;
    bool FEncrypted = false;
    EByteOrder FByteOrder = UnknownByteOrder;
    std::string FDeviceBrand;
    std::string FDeviceModel;
    std::string FOriginalFileName;
    std::string FTimeStamp;
    std::string FAuthor;
    std::string FTitle;
    std::string FCopyright;
    std::string FDescription;
    std::string FArtist;
    std::string FAlbum;
    std::string FGenre;
    int32_t FTrackNumber = 0;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    uint32_t FHorizontalPixelsPerMeter = 0;
    uint32_t FVerticalPixelsPerMeter = 0;
    uint32_t FISOSpeedRatings = 0;
    Rational FExposureTime;
    float FFNumber = 0.0f;
    float FDuration = 0.0f;
    uint32_t FBitRate = 0;
    uint32_t FVideoChannels = 0;
    uint32_t FVideoBitRate = 0;
    float FVideoFramesPerSecond = 0.0f;
    uint32_t FAudioChannels = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FAudioFrequency = 0;
    uint64_t FCompressedSize = 0;
    uint64_t FUncompressedSize = 0;
    uint32_t FFileCount = 0;
    uint32_t FDirectoryCount = 0;
};

}  // namespace FileInf
