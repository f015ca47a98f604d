/*
 * Checks the TIFF lookup functions against fixed expectations: field type codes give a name and a
 * byte size, and a parent and tag pair gives a tag name. Chosen rows pin exact spellings and the
 * edges of the tables, then a sweep over the 16-bit tag range counts the names found. The tests
 * share no state and can run in any order.
 */
#include "FileInf/TiffTags.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace FileInf;

TEST(TiffTags, FieldTypes)
{
    struct Case
    {
        uint16_t FType;
        const char* FName;
        uint32_t FSize;
    };
    // Codes 0 and 14 sit just outside the known range 1 to 13; an unknown code still has size 1,
    // not 0.
    const Case cases[] = {
        {1, "BYTE", 1},      {2, "ASCII", 1},      {3, "SHORT", 2},   {4, "LONG", 4},
        {5, "RATIONAL", 8},  {6, "SBYTE", 1},      {7, "UNDEFINED", 1}, {8, "SSHORT", 2},
        {9, "SLONG", 4},     {10, "SRATIONAL", 8}, {11, "FLOAT", 4},  {12, "DOUBLE", 8},
        {13, "IFD", 4},      {0, "<UNKNOWN>", 1},  {14, "<UNKNOWN>", 1}, {65535, "<UNKNOWN>", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(tiffFieldTypeName(c.FType), c.FName) << c.FType;
        EXPECT_EQ(tiffFieldTypeSize(c.FType), c.FSize) << c.FType;
    }
}

TEST(TiffTags, NamesBySelectedTable)
{
    struct Case
    {
        uint16_t FParent;
        uint16_t FTag;
        const char* FName;
    };
    // The parent selects the table, so one tag number can give different results: 271 is "Make"
    // under 0 but "<EXIF/UNKNOWN>" under 34665.
    const Case cases[] = {
        // main table: first, last, odd spellings kept as they stand
        {0, 254, "NewSubfileType"},
        {0, 271, "Make"},
        {0, 263, "Threshholding"},
        {0, 32932, "Wang Annotation"},
        {0, 33445, "MD FileTag"},
        {0, 34665, "Exif IFD"},
        {0, 37398, "TIFF/EPStandardID"},
        {0, 42112, "GDAL_METADATA"},
        {0, 50834, "CurrentPreProfileMatrix"},
        {330, 271, "Make"},  // a SubIFD uses the main table
        {0, 253, "<UNKNOWN>"},
        {0, 50835, "<UNKNOWN>"},
        {0, 65535, "<UNKNOWN>"},
        {0, 33434, "<UNKNOWN>"},  // an Exif tag outside the Exif IFD
        // Exif
        {34665, 33434, "EXIF/ExposureTime"},
        {34665, 37500, "EXIF/MakerNote"},
        {34665, 42016, "EXIF/ImageUniqueID"},
        {34665, 271, "<EXIF/UNKNOWN>"},
        // GPS
        {34853, 1, "GPS/LatitudeRef"},
        {34853, 2, "GPS/Latitude"},
        {34853, 30, "GPS/Differential"},
        {34853, 0, "<GPS/UNKNOWN>"},
        {34853, 31, "<GPS/UNKNOWN>"},
        // interoperability
        {40965, 1, "INTEROP/InteroperabilityIndex"},
        {40965, 2, "<INTEROP/UNKNOWN>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(tiffTagName(c.FParent, c.FTag), c.FName) << c.FParent << "/" << c.FTag;
}

// Every id of the tables resolves to a name with the table's prefix; counts guard against a
// table that lost rows.
TEST(TiffTags, TableSizes)
{
    // The fallback text must match exactly, since any other result counts as known.
    auto countKnown = [](uint16_t parent, const std::string& unknown) {
        int count = 0;
        // The counter is wider than a tag because a uint16_t would wrap from 65535 to 0 and never
        // end the loop.
        for (uint32_t tag = 0; tag <= 65535; ++tag)
            if (tiffTagName(parent, static_cast<uint16_t>(tag)) != unknown)
                ++count;
        return count;
    };
    // These totals count tag ids that resolve, not table rows, so a newly named tag needs its
    // total raised here.
    EXPECT_EQ(countKnown(0, "<UNKNOWN>"), 190);
    EXPECT_EQ(countKnown(34665, "<EXIF/UNKNOWN>"), 56);
    EXPECT_EQ(countKnown(34853, "<GPS/UNKNOWN>"), 30);
    EXPECT_EQ(countKnown(40965, "<INTEROP/UNKNOWN>"), 1);
}

}  // namespace
