// The JPEG and TIFF handlers through identification, on hand-made files.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeJPEG.h"
#include "FileInf/FileTypeTIFF.h"
#include "JpegBytes.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::JpegBytes;
using KxTest::TiffWriter;

// The bytes are gone once this returns, so the record must not refer to them.
std::unique_ptr<FileInformation> identifyBytes(std::vector<uint8_t> bytes)
{
    return getFileInformation(bytes.data(), bytes.size());
}

/// An APP1 Exif payload around a TIFF stream.
std::vector<uint8_t> withPrefix(const std::string& prefix, const std::vector<uint8_t>& data)
{
    // Offsets inside the data still count from its own start, so a reader has to begin behind the
    // prefix.
    std::vector<uint8_t> bytes(prefix.size() + data.size());
    std::copy(prefix.begin(), prefix.end(), bytes.begin());
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(prefix.size()));
    return bytes;
}

// The length is given because the identifier ends in two zero bytes, which a plain C string would
// drop.
std::vector<uint8_t> exifPayload(const std::vector<uint8_t>& tiff)
{
    return withPrefix(std::string("Exif\0\0", 6), tiff);
}

/// An APP2 MPF payload whose IFD counts the given number of images.
std::vector<uint8_t> mpfPayload(uint32_t images, bool outOfLine = false)
{
    // One long takes 4 bytes and fits into the value field of the entry. Two take 8 bytes, so the
    // entry holds an offset to them instead.
    TiffWriter w;
    w.setFirstIFD(w.ifd({outOfLine ? w.longs(45057, {images, images}) : w.longs(45057, {images})}));
    return withPrefix(std::string("MPF\0", 4), w.data());
}

// Smallest camera file with make, model and an Exif IFD. Both the JPEG and the TIFF test expect
// these exact values, so a change here has to be repeated there.
std::vector<uint8_t> cameraTiff()
{
    TiffWriter w;
    const uint32_t exif = w.ifd({w.rational(33434, 1, 125), w.rational(33437, 28, 10), w.shorts(34855, {800})});
    w.setFirstIFD(w.ifd({w.ascii(271, "Canon"), w.ascii(272, "Canon EOS 40D"), w.longs(34665, {exif})}));
    return w.data();
}

TEST(ImageHandlers, JPEGTypesAndAttributes)
{
    // The header is valid and points to offset 8, where the entry count is 0, so parsing fails at
    // the directory and not at the signature.
    const std::vector<uint8_t> brokenTiff{'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0};  // IFD of 0 entries
    struct Case
    {
        const char* FName;
        std::vector<uint8_t> FBytes;
        EFileType FType;
    };
    // Exif outranks JFIF, but only if its TIFF stream parses. An MPF count of 2 outranks both,
    // while a count of 1 leaves the type to the other segments. A count stored out of line is not
    // used, so that file stays generic although it says 2.
    const Case cases[] = {
        {"JFIF", JpegBytes().soi().segment(0xE0, std::string("JFIF\0", 5)).smallImage(320, 240).data(), ftJFIFJPEG},
        {"no application segment", JpegBytes().soi().smallImage(320, 240).data(), ftGenericJPEG},
        {"JFIF and Exif", JpegBytes().soi().segment(0xE0, std::string("JFIF\0", 5)).segment(0xE1, exifPayload(cameraTiff())).smallImage(320, 240).data(), ftExifJPEG},
        {"Exif that does not parse", JpegBytes().soi().segment(0xE0, std::string("JFIF\0", 5)).segment(0xE1, exifPayload(brokenTiff)).smallImage(320, 240).data(), ftJFIFJPEG},
        {"MPF counting 2", JpegBytes().soi().segment(0xE1, exifPayload(cameraTiff())).segment(0xE2, mpfPayload(2)).smallImage(320, 240).data(), ftMPO},
        {"MPF counting 1 with Exif", JpegBytes().soi().segment(0xE1, exifPayload(cameraTiff())).segment(0xE2, mpfPayload(1)).smallImage(320, 240).data(), ftExifJPEG},
        {"MPF counting 1 without Exif", JpegBytes().soi().segment(0xE2, mpfPayload(1)).smallImage(320, 240).data(), ftGenericJPEG},
        {"MPF count stored out of line", JpegBytes().soi().segment(0xE2, mpfPayload(2, true)).smallImage(320, 240).data(), ftGenericJPEG},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FName);
        const auto information = identifyBytes(c.FBytes);
        EXPECT_EQ(information->getFileType(), c.FType);
        EXPECT_EQ(information->getWidth(), 320u);
        EXPECT_EQ(information->getHeight(), 240u);
        // Nothing follows the image in these files, so the estimated end is the real one.
        EXPECT_EQ(information->getEstimatedFileSize(), c.FBytes.size());
        EXPECT_EQ(information->getFileSize(), c.FBytes.size());
        // The type alone does not tell whether camera tags are expected, as the MPO case carries
        // them too. With the Exif that does not parse, model and ISO must stay empty and 0.
        const bool exif = c.FType == ftExifJPEG || std::string(c.FName) == "MPF counting 2";
        EXPECT_EQ(information->getDeviceModel(), exif ? "Canon EOS 40D" : "");
        EXPECT_EQ(information->getISOSpeedRatings(), exif ? 800u : 0u);
    }
}

TEST(ImageHandlers, JPEGHandlerRefusesWhatIsNoJPEG)
{
    // FF D8 FF admits the file, the marker walk refuses it (DAC right after the SOI).
    std::vector<uint8_t> bytes = JpegBytes().soi().segment(0xCC, "xx").eoi().data();
    // The zeros lie behind the end marker, past the segment at which the walk already stops.
    bytes.resize(64, 0);
    // A refused file still yields a record, with type ftUnknown, so the result can be
    // dereferenced.
    EXPECT_EQ(identifyBytes(bytes)->getFileType(), ftUnknown);
}

TEST(ImageHandlers, TIFFHandler)
{
    {
        const std::vector<uint8_t> bytes = cameraTiff();
        const auto information = identifyBytes(bytes);
        EXPECT_EQ(information->getFileType(), ftTIFF);
        EXPECT_EQ(information->getByteOrder(), LSB);
        EXPECT_EQ(information->getDeviceBrand(), "Canon");
        // The extra parentheses keep the preprocessor from splitting the macro arguments at the
        // comma inside the braces.
        EXPECT_EQ(information->getExposureTime(), (Rational{1, 125}));
        EXPECT_FLOAT_EQ(information->getFNumber(), 2.8f);
        EXPECT_EQ(information->getEstimatedFileSize(), bytes.size());
    }
    {
        // A classifier without a size refuses the file: SRF without StripByteCounts.
        TiffWriter w;
        const uint32_t second = w.ifd({w.shorts(256, {2})});
        w.setFirstIFD(w.ifd({w.ascii(271, "SONY")}, second));
        // The refusal is final: the file does not fall back to plain ftTIFF.
        EXPECT_EQ(identifyBytes(w.data())->getFileType(), ftUnknown);
    }
    {
        // A TIFF header whose first IFD is unusable.
        TiffWriter w;
        // The offset is taken before the zeros are appended, so it points to the first of them and
        // the IFD reads as having 0 entries.
        w.setFirstIFD(w.size());
        w.append(std::vector<uint8_t>(32, 0));
        EXPECT_EQ(identifyBytes(w.data())->getFileType(), ftUnknown);
    }
}

TEST(ImageHandlers, RegisteredInTrialOrder)
{
    const FileTypeHandlerList handlers = fileTypeHandlers();
    // Gives the position of an entry, compared by address, or the size of the list if it is not
    // registered.
    const auto at = [&](const FileTypeHandlerEntry* entry) {
        return std::find(handlers.begin(), handlers.end(), entry) - handlers.begin();
    };
    // Both entries must be present before their order means anything: a missing JPEG entry would
    // get the highest position and let the last check pass.
    ASSERT_LT(at(&FileTypeTIFF::Entry), static_cast<long>(handlers.size()));
    ASSERT_LT(at(&FileTypeJPEG::Entry), static_cast<long>(handlers.size()));
    EXPECT_LT(at(&FileTypeTIFF::Entry), at(&FileTypeJPEG::Entry));
}

}  // namespace
