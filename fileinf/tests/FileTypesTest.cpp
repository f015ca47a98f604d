/*
 * Checks the file type catalogue from two sides. A generated CSV is compared row by row with what
 * the lookup functions return for the same id, and hand-typed tables catch mistakes that the CSV
 * and the compiled table could share. Valid ids run from 0 to 264 and double as EFileType values,
 * so the tests cast plain integers to the enumeration. The CSV is found through the source
 * directory that ctest sets, and tests that need it stop at the row count if it cannot be read.
 */
#include "FileInf/FileTypes.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace FileInf;

// Members stand in the order of the CSV columns, because readCatalogueCsv fills them by position.
// The default id of -1 matches no catalogue row.
struct CsvRow
{
    int FId = -1;
    std::string FName, FCategory, FExtension, FDescription;
};

// Splits one CSV line as Python's csv module writes it (quotes only around fields that need them).
std::vector<std::string> splitCsvLine(const std::string& line)
{
    // Starting with one empty field keeps fields.back() valid, and n unquoted commas give n + 1
    // fields, so a trailing comma yields an empty last field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        // A doubled quote inside a quoted field stands for one quote character, so this test must
        // come before the one that toggles quoting. For example, "x""y",z splits into x"y and z.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += '"', ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The rows the generator extracted from the catalogue document, beside the generated table.
std::vector<CsvRow> readCatalogueCsv()
{
    const auto path = KxTest::testSourceDir() / "data" / "file_types.csv";
    std::ifstream in(path);
    // ADD_FAILURE records the failure but does not return, and FAIL cannot be used in a function
    // that returns a value. The reads below then yield nothing, and the callers stop at their row
    // count check.
    if (!in)
        ADD_FAILURE() << "cannot read " << path << " (run through ctest, which sets KX_TEST_SOURCE_DIR)";
    std::vector<CsvRow> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line))
    {
        const auto f = splitCsvLine(line);
        // A malformed line is left out, so the row count no longer adds up to 265 and the callers
        // stop before they index by id.
        if (f.size() != 5)
            ADD_FAILURE() << "malformed CSV line: " << line;
        else
            rows.push_back({std::stoi(f[0]), f[1], f[2], f[3], f[4]});
    }
    return rows;
}

TEST(FileTypes, CatalogueMatchesTheExtractedRowsOneByOne)
{
    const auto rows = readCatalogueCsv();
    // Must be fatal, since the loop indexes rows without a bounds check.
    ASSERT_EQ(rows.size(), 265u);
    for (int id = 0; id < 265; ++id)
    {
        SCOPED_TRACE(id);
        const CsvRow& row = rows[id];
        // The position in the file has to equal the id, which rules out gaps, duplicates and
        // reordered rows.
        ASSERT_EQ(row.FId, id);
        const auto type = static_cast<EFileType>(id);
        const FileTypeInfo& info = getFileTypeInfo(type);
        // EXPECT_EQ compares text here because one side is a std::string. Where both sides are C
        // strings it would compare pointers, hence EXPECT_STREQ.
        EXPECT_EQ(info.FName, row.FName);
        EXPECT_STREQ(getFileTypeName(type), info.FName);
        EXPECT_EQ(getFileCategoryName(info.FCategory), row.FCategory);
        EXPECT_EQ(info.FExtension, row.FExtension);
        EXPECT_EQ(info.FDescription, row.FDescription);
        EXPECT_EQ(getFileTypeCategory(type), info.FCategory);
        EXPECT_STREQ(getFileTypeExtension(type), info.FExtension);
        EXPECT_STREQ(getFileTypeDescription(type), info.FDescription);
        EXPECT_NE(info.FCategory, fcText) << "no row has the category Text";
    }
}

// Rows checked by hand against the catalogue table, chosen where mistakes are likely:
// names starting with digits, shared or surprising extensions, unexpected categories.
TEST(FileTypes, HandCheckedRows)
{
    struct Case
    {
        int FId;
        const char* FName;
        const char* FCategory;
        const char* FExtension;
    };
    const Case cases[] = {
        {0, "Unknown", "Other", "xxx"},          {1, "BMP", "Image", "bmp"},
        {2, "BMPRaw", "Image", "raw"},           {4, "ExifJPEG", "Image", "jpg"},
        {7, "MPO", "Image", "jpg"},              {14, "KodakCommonInfoRAW", "Image", "raw"},
        {19, "PhaseOneRawTIF", "Image", "tif"},  {24, "TIFF", "Image", "tif"},
        {38, "3FR", "Image", "3fr"},             {45, "LeicaPanasonicRAW", "Image", "raw"},
        {46, "MPEG1", "Video", "mpg"},           {51, "3G2", "Video", "3g2"},
        {54, "M4B", "Audio", "m4b"},             {58, "MSNV", "Video", "mp4"},
        {66, "MAF", "Image", "maf"},             {67, "MJ2S", "Video", "mjp"},
        {69, "RIFF", "Other", "riff"},           {78, "DLS", "Image", "dls"},
        {81, "RMV", "Video", "rm"},              {82, "RMA", "Audio", "ra"},
        {94, "JAR", "Other", "jar"},             {98, "OLEStream", "Other", "ole"},
        {108, "AR", "Archive", "a"},             {110, "DLL", "Document", "dll"},
        {111, "EXE", "Document", "exe"},         {113, "AIFF", "Audio", "aif"},
        {115, "8SVX", "Audio", "8svx"},          {116, "16SV", "Audio", "16sv"},
        {126, "ICO", "Other", "ico"},            {127, "CUR", "Other", "cur"},
        {135, "SWF", "Other", "swf"},            {136, "AdobeDCR", "Other", "dcr"},
        {139, "SMAF", "Audio", "mmf"},           {142, "123", "Document", "123"},
        {145, "68K", "Other", "68k"},            {171, "DSN", "Document", "dcn"},
        {177, "EudoraMBX", "Document", "mbx"},   {209, "MSV", "Audio", "msv"},
        {233, "PalmMidiPDB", "Audio", "pdb"},    {238, "RegistryData", "Document", "dat"},
        {264, "ZOO", "Archive", "zoo"},
    };
    const auto rows = readCatalogueCsv();
    ASSERT_EQ(rows.size(), 265u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FId);
        // Indexing by id relies on the CSV being sorted by id without gaps; a shifted row would
        // show up as a wrong name.
        const CsvRow& row = rows[c.FId];
        EXPECT_EQ(row.FName, c.FName);
        EXPECT_EQ(row.FCategory, c.FCategory);
        EXPECT_EQ(row.FExtension, c.FExtension);
        const auto type = static_cast<EFileType>(c.FId);
        EXPECT_STREQ(getFileTypeName(type), c.FName);
        EXPECT_STREQ(getFileCategoryName(getFileTypeCategory(type)), c.FCategory);
        EXPECT_STREQ(getFileTypeExtension(type), c.FExtension);
    }
}

TEST(FileTypes, DescriptionsGivenForTellingRows)
{
    // Several ids share one description, such as 179 to 181, so a description does not identify a
    // type.
    const std::pair<int, const char*> cases[] = {
        {0, "Unknown File"},
        {1, "Windows Bitmap"},
        {2, "Windows Bitmap Data"},
        {4, "Exif JPEG"},
        {7, "Multiple Picture Objects"},
        {15, "Graphical Interchange Format"},
        {45, "Panasonic RAW Raw Image"},
        {48, "Canon MOD MPEG-2 Video"},
        {54, "Apple iTunes AAC-LC Audio Book"},
        {142, "Lotus 1-2-3 File"},
        {143, "Lotus 1-2-3 File"},
        {179, "Aldus Freehand File"},
        {180, "Aldus Freehand File"},
        {181, "Aldus Freehand File"},
        {185, "Microsoft Full-Text Search Index"},
        {186, "Microsoft Full-Text Search Index"},
        {214, "Lotus Notes File"},
        {215, "Lotus Notes File"},
        {225, "Palm Application/Library"},
        {226, "Palm Application/Library"},
        {145, "OS/X System File"},
        {224, "OS/X System File"},
    };
    for (const auto& [id, description] : cases)
        EXPECT_STREQ(getFileTypeDescription(static_cast<EFileType>(id)), description) << id;
}

TEST(FileTypes, EnumeratorsCarryTheFixedIds)
{
    EXPECT_EQ(ftUnknown, 0);
    EXPECT_EQ(ftExifJPEG, 4);
    EXPECT_EQ(ft3FR, 38);
    EXPECT_EQ(ftDSN, 171);
    EXPECT_EQ(ftZOO, 264);
    // The first value past the last id is both ftNotDetermined and the row count, so a new
    // catalogue row would move both.
    EXPECT_EQ(ftNotDetermined, 265);
    EXPECT_EQ(kFileTypeCount, 265);
}

TEST(FileTypes, ValuesOutsideTheCatalogueAreUnknown)
{
    // Covers the first value past the end, both sides of the range and the extremes. The name
    // "<Unknown>" differs from "Unknown" of row 0, so the two cases stay distinguishable.
    for (int value : {265, -1, 266, 1 << 30, INT32_MIN})
    {
        SCOPED_TRACE(value);
        const auto type = static_cast<EFileType>(value);
        EXPECT_STREQ(getFileTypeName(type), "<Unknown>");
        EXPECT_STREQ(getFileTypeInfo(type).FName, "<Unknown>");
        EXPECT_EQ(getFileTypeCategory(type), fcOther);
    }
}

TEST(FileTypes, CategoryNames)
{
    const char* const names[] = {"Image", "Video", "Audio", "Text", "Document", "Archive", "Other"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(getFileCategoryName(static_cast<EFileCategory>(i)), names[i]);
    EXPECT_STREQ(getFileCategoryName(static_cast<EFileCategory>(7)), "<Unknown>");
    EXPECT_STREQ(getFileCategoryName(static_cast<EFileCategory>(-1)), "<Unknown>");
}

TEST(FileTypes, ExtensionLookup)
{
    // Case is ignored, and a shared extension gives the lowest of its ids: "tif" belongs to 19 and
    // 24 and finds 19. Only a full match counts, without dot or blank; anything else gives 0,
    // which is also the row that owns "xxx". Type DSN is found by "dcn", its stored extension, not
    // by its name. The explicit length 3 keeps the zero byte in the view.
    const std::pair<std::string_view, int> cases[] = {
        {"jpg", 4},  {"JPG", 4},   {"jPg", 4},     {"123", 142}, {"tif", 19},  {"TIF", 19},
        {"raw", 2},  {"dcr", 37},  {"pdb", 210},   {"mp4", 53},  {"ra", 82},   {"a", 108},
        {"xxx", 0},  {"jp", 0},    {"", 0},        {"jpgg", 0},  {"dsn", 0},   {"dcn", 171},
        {"webp", 79}, {"class", 161}, {".jpg", 0}, {"jpg ", 0},  {"longer-than-every-extension", 0},
        {std::string_view("jp\0", 3), 0},
    };
    for (const auto& [extension, id] : cases)
        EXPECT_EQ(findFileTypeByExtension(extension), id) << "'" << extension << "'";
}

}  // namespace
