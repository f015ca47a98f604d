/*
 * Builds small TIFF streams in memory, parses them and checks which tag ends up in the file
 * information record when several compete. Each test writes its directories with TiffWriter, and
 * fill() takes the bytes through the parser into a fresh record. ifd() returns the offset that a
 * parent entry or the chain of main directories refers to, so children are written before their
 * parents and setFirstIFD comes last.
 */
#include "FileInf/FillFromTiffTags.h"

#include "FileInf/FileInformation.h"
#include "FileInf/TiffParser.h"
#include "MemoryView.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace FileInf;
using KxTest::MemoryView;
using KxTest::TiffWriter;

/// Parses the bytes and fills a record of the given type from the tree.
FileInformation fill(const std::vector<uint8_t>& bytes, EFileType type = ftTIFF)
{
    // With blocks of one byte the view ends exactly at the last byte. The parser keeps using the
    // view, so the view has to be declared first and outlive it.
    MemoryView view(bytes, 1);
    TiffParser parser(&view, 0);
    EXPECT_NE(parser.parse(), ParseFailed);
    FileInformation information;
    // The type is set before filling because it decides which size tags count, as the sensor size
    // test shows.
    information.setFileType(type);
    if (parser.FRoot)
        fillFromTiffTags(*parser.FRoot, parser, information);
    return information;
}

TEST(FillFromTiffTags, LargestImageWins)
{
    TiffWriter w;
    // By area, 6000 x 4000 beats 640 x 480 and 160 x 120. The winner sits in a SubIFD, so taking
    // the first or last main IFD would give a different size.
    const uint32_t sub = w.ifd({w.longs(256, {6000}), w.longs(257, {4000})});
    const uint32_t ifd1 = w.ifd({w.shorts(256, {160}), w.shorts(257, {120})});
    w.setFirstIFD(w.ifd({w.shorts(256, {640}), w.shorts(257, {480}), w.longs(330, {sub})}, ifd1));
    const FileInformation information = fill(w.data());
    EXPECT_EQ(information.getWidth(), 6000u);
    EXPECT_EQ(information.getHeight(), 4000u);
    EXPECT_TRUE(information.has(atResolution));
}

TEST(FillFromTiffTags, SensorSizeTagsOfRawTypes)
{
    // The explicit length 4 keeps the zero byte of the header, which a plain C string would lose.
    TiffWriter w(true, std::string("IIU\0", 4));
    w.setFirstIFD(w.ifd({w.shorts(2, {3664}), w.shorts(3, {2760}), w.shorts(256, {160}), w.shorts(257, {120})}));
    EXPECT_EQ(fill(w.data(), ftRW2).getWidth(), 3664u);
    EXPECT_EQ(fill(w.data(), ftTIFF).getWidth(), 160u);

    TiffWriter k;
    // The same bytes read as plain TIFF give no height at all, since these two tags count only for
    // the raw type.
    k.setFirstIFD(k.ifd({k.shorts(64768, {3000}), k.shorts(64769, {2000})}));
    EXPECT_EQ(fill(k.data(), ftKDC).getHeight(), 2000u);
    EXPECT_FALSE(fill(k.data(), ftTIFF).has(atHeight));
}

TEST(FillFromTiffTags, ExposureValues)
{
    struct Case
    {
        const char* FName;
        // Entries are created by a function taking the writer, because they must go into the same
        // stream as the IFD that holds them. Lambdas without captures convert to this pointer.
        std::vector<TiffWriter::Entry> (*FExif)(TiffWriter&);
        float FFNumber;  ///< 0 = absent
        Rational FExposure;  ///< 0/0 = absent
    };
    // Stored values win over APEX ones: aperture 6 would mean 2^(6/2) = 8, yet 5.6 is expected.
    // Otherwise aperture 4 gives 2^(4/2) = 4, shutter 8 gives 1/2^8 = 1/256, and 6.6 gives 2^6.6 =
    // 97.006, rounded to 1/97. The trailing 10 is the TIFF type for signed rationals, so
    // 0xFFFFFFFF reads as -1.
    const Case cases[] = {
        {"stored values", [](TiffWriter& w) { return std::vector{w.rational(33437, 56, 10), w.rational(33434, 1, 250), w.rational(37378, 6, 1)}; }, 5.6f, {1, 250}},
        {"APEX values only", [](TiffWriter& w) { return std::vector{w.rational(37378, 4, 1), w.rational(37377, 8, 1, 10)}; }, 4.0f, {1, 256}},
        {"APEX shutter rounds", [](TiffWriter& w) { return std::vector{w.rational(37377, 66, 10, 10)}; }, 0.0f, {1, 97}},
        {"FNumber with zero denominator does not fall back", [](TiffWriter& w) { return std::vector{w.rational(33437, 56, 0), w.rational(37378, 4, 1)}; }, 0.0f, {0, 0}},
        {"negative APEX shutter gives nothing", [](TiffWriter& w) { return std::vector{w.rational(37377, 0xFFFFFFFF, 1, 10)}; }, 0.0f, {0, 0}},
        {"exposure kept as stored", [](TiffWriter& w) { return std::vector{w.rational(33434, 10, 2500)}; }, 0.0f, {10, 2500}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FName);
        TiffWriter w;
        const uint32_t exif = w.ifd(c.FExif(w));
        w.setFirstIFD(w.ifd({w.longs(34665, {exif})}));
        const FileInformation information = fill(w.data());
        EXPECT_EQ(information.has(atFNumber), c.FFNumber != 0.0f);
        if (c.FFNumber != 0.0f)
        {
            EXPECT_FLOAT_EQ(information.getFNumber(), c.FFNumber);
        }
        EXPECT_EQ(information.has(atExposureTime), c.FExposure.FDenominator != 0);
        // Also checked when the exposure is absent: the record must then return 0/0.
        EXPECT_EQ(information.getExposureTime(), c.FExposure);
    }
}

TEST(FillFromTiffTags, MakeModelDateAndISOByIFD)
{
    // An IFD under SubIFDs of the Exif IFD is no main IFD: its ISO and dates do not count,
    // but its make and model fill gaps until a top-level IFD states them.
    TiffWriter w;
    const uint32_t makerIFD = w.ifd({w.ascii(271, "Note make"), w.ascii(272, "Note model"), w.shorts(34855, {6400}),
                                     w.ascii(36867, "1999:09:09 09:09:09")});
    const uint32_t exif = w.ifd({w.shorts(34855, {400}), w.ascii(36868, "2020:01:02 03:04:05"), w.longs(330, {makerIFD})});
    // The make loses its outer blanks and replaces the one from the nested IFD. The 2022 date
    // loses, because the Exif IFD hanging off IFD 0 has already supplied one.
    const uint32_t ifd1 = w.ifd({w.ascii(271, " Top make  "), w.ascii(306, "2022:12:12 12:12:12")});
    w.setFirstIFD(w.ifd({w.longs(34665, {exif})}, ifd1));
    const FileInformation information = fill(w.data());
    EXPECT_EQ(information.getDeviceBrand(), "Top make");
    EXPECT_EQ(information.getDeviceModel(), "Note model");
    EXPECT_TRUE(information.has(atDeviceName));
    EXPECT_EQ(information.getISOSpeedRatings(), 400u);
    EXPECT_EQ(information.getTimeStamp(), "2020:01:02 03:04:05");
}

TEST(FillFromTiffTags, DateTimeOfIFD0ComesBeforeTheExifDates)
{
    // IFD 0 is filled before what its pointers lead to, so its DateTime is taken first.
    TiffWriter w;
    const uint32_t exif = w.ifd({w.ascii(36867, "2008:05:30 15:56:01")});
    w.setFirstIFD(w.ifd({w.ascii(306, "2008:07:31 10:38:11"), w.longs(34665, {exif})}));
    EXPECT_EQ(fill(w.data()).getTimeStamp(), "2008:07:31 10:38:11");

    // Without a DateTime in IFD 0, the date of the Exif IFD is used.
    TiffWriter v;
    const uint32_t exif2 = v.ifd({v.ascii(36867, "2008:05:30 15:56:01")});
    v.setFirstIFD(v.ifd({v.longs(34665, {exif2})}));
    EXPECT_EQ(fill(v.data()).getTimeStamp(), "2008:05:30 15:56:01");
}

}  // namespace
