// The generated content-type definitions against their CSV, a dozen rows checked by hand
// against the tables, and the register built from them.

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "ContentTypeDefinitions.h"
#include "Log/ObjectDescriber.h"

#include "KxTest/TestEnv.h"
#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"
#include "TestContentTypes.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{

using namespace ContentRecognition;

// Reads the table with its header as the first element. A file that cannot be opened gives an
// empty list rather than an error, so callers assert the line count before they index.
std::vector<std::string> csvLines()
{
    std::ifstream in(KxTest::testSourceDir() / "data" / "content_types.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Writes two uppercase digits per byte, high half first, so 0x4F becomes "4F". The case matters,
// because the text is compared with the CSV as it stands.
std::string hex(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += {digits[data[i] >> 4], digits[data[i] & 15]};
    return text;
}

/// A definition written as its CSV line (the generator's format).
std::string csvLine(uint32_t row, const ContentTypeDefinition& d, const std::string& className)
{
    std::ostringstream out;
    std::string name = d.Name;
    // Only names with a comma are quoted, as the comma would otherwise split the field.
    if (name.find(',') != std::string::npos)
        name = "\"" + name + "\"";
    // The casts make the priority and the enumerators print as plain numbers, the form they have
    // in the CSV.
    out << row << "," << name << "," << className << "," << int(d.Priority) << ","
        << uint32_t(d.ValidationMethod) << "," << uint32_t(d.SizeCalculationMethod) << ","
        << d.ScanFlags << "," << d.MinAllowedSize << "," << d.MaxAllowedSize << ",";
    const char* separator = "";
    // The list ends at the first ftUnknown, or at the end of the array if it is full. Signatures
    // and search keys work the same way, with a length of 0 as the end mark.
    for (FileInf::EFileType id : d.FileTypeIds) {
        if (id == FileInf::ftUnknown)
            break;
        out << separator << int(id);
        separator = " ";
    }
    // The comma is written even after an empty list, so the number of fields stays the same. A row
    // without search keys therefore ends in a comma.
    out << ",";
    separator = "";
    for (const HeaderSignature& s : d.HeaderSignatures) {
        if (s.Length == 0)
            break;
        // A signature is its offset, a colon and its bytes. The separator is empty before the
        // first entry and a space afterwards, which gives "0:47 4:47" for two of them.
        out << separator << s.Offset << ":" << hex(s.Data, s.Length);
        separator = " ";
    }
    out << ",";
    separator = "";
    for (const SearchKey& k : d.SearchKeys) {
        if (k.Length == 0)
            break;
        out << separator << hex(k.Data, k.Length);
        separator = " ";
    }
    return out.str();
}

// Writes each registered definition back as text and compares it with its CSV line, so a
// difference in any written field shows up. The 184 lines are one header and 183 rows, hence row +
// 1 below.
TEST(ContentTypeTable, CompiledDefinitionsEqualTheCsv)
{
    const std::vector<std::string> lines = csvLines();
    ASSERT_EQ(lines.size(), 184u);
    ContentTypeRegister types;
    types.registerAll();
    ASSERT_EQ(types.registrationCount(), 183u);
    for (uint32_t row = 0; row < 183; ++row) {
        const ContentTypeRegistration& r = types.registration(row);
        // Compares addresses, not contents: the register must point at the compiled definition
        // itself, at the position given by its enumerator.
        EXPECT_EQ(r.FDefinition, &contentTypeDefinition(static_cast<EContentTypeRow>(row)));
        EXPECT_EQ(csvLine(row, *r.FDefinition, r.FClassName), lines[row + 1]);
    }
}

// Typed in from the tables, not from the generator's output.
TEST(ContentTypeTable, HandCheckedRows)
{
    const std::vector<std::string> lines = csvLines();
    ASSERT_EQ(lines.size(), 184u);
    const std::pair<int, const char*> rows[] = {
        {0, "0,Adobe Director Compressed Resource,ContentRecognizerAdobeDirectorCompressedResource,"
            "150,0,0,0,512,134217728,136,0:58464952,"},
        {14, "14,Exif JPEG,ContentRecognizerExifJPEG,250,1,0,4,512,33554432,4 7,0:FFD8FF,"
             "636269706362626C FFD9"},
        {17, "17,Fujifilm RAF,ContentRecognizerFujifilmRAF,100,0,0,0,512,201326592,9,"
             "0:46554A4946494C4D4343442D52415720,FFD8FF"},
        {29, "29,MPEG Transport Stream,ContentRecognizerMTS,150,1,0,2,37600,17179869184,131,"
             "0:47 4:47,"},
        {43, "43,QuickTime,ContentRecognizerQuickTime,250,1,0,6,512,34359738368,"
             "49 53 54 55 57 56 52 51 50 58 59 60 61 62 63 64 65 66 67 68,"
             "4:6D646174 4:6D6F6F76 4:66747970 4:706E6F74 4:77696465 4:736B6970,"},
        {53, "53,Tape Archive,ContentRecognizerTapeArchive,250,1,0,2,512,1073741824,137,"
             "257:7573746172,"},
        {63, "63,Microsoft System Policy Template,ContentRecognizerADM,255,0,1,0,512,32000000,146,"
             "0:434C41535320,"},
        {73, "73,AutoCAD File,ContentRecognizerCCP,255,0,1,0,512,32000000,156,"
             "0:3B0D0A3B205374616E64617264204175746F43616420436F6C6F722050616C65,"},
        {94, "94,Eudora Mail File,ContentRecognizerEudoraMBX,255,0,1,0,512,32000000,177,"
             "0:46726F6D203F3F3F403F3F3F,"},
        {157, "157,Scratch1,ContentRecognizerScratch1,50,0,0,0,512,16777216,141,"
              "0:53637261746368563032,"},
        {174, "174,Internet Shortcut,ContentRecognizerURL,255,0,1,0,12,512,256,"
              "0:5B496E7465726E657453686F72746375,"},
        {182, "182,ZOO Archive,ContentRecognizerZOO,255,0,1,0,512,32000000,264,0:DCA7C4FD,"},
    };
    // Checks the CSV only. Together with the comparison above this also covers the compiled
    // definitions, and it catches an error the generator would have made in both outputs alike.
    for (const auto& [row, expected] : rows)
        EXPECT_EQ(lines[row + 1], expected) << "row " << row;
}

// The log text covers the name and the scalar fields; file types, signatures and search keys do
// not appear in it. The enumerations are shown as numbers.
TEST(ContentTypeTable, DescriptionForTheLog)
{
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    Log::describeValue(contentTypeDefinition(ctrAdvancedAudioCoding), describer);
    EXPECT_EQ(out.str(), "[ContentTypeDefinition: Name='Advanced Audio Coding' Priority=250 "
                         "ValidationMethod=1 SizeCalculationMethod=0 ScanFlags=2 "
                         "MinAllowedSize=512 MaxAllowedSize=134217728]");
}

TEST(ContentTypeRegister, ListsEveryFileTypeOnceInByteOrder)
{
    ContentTypeRegister types;
    types.registerAll();
    // The capture has to exist before listAll, since the list is produced only as log messages.
    KxLogTest::ScopedCapture log;
    types.listAll();
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        lines.push_back(line->message());
    // One header and 264 file types. That is more than the 183 rows, because a row can list
    // several types and each gets its own line.
    ASSERT_EQ(lines.size(), 265u);
    EXPECT_EQ(lines[0], "File Type ID;Extension;Category;Name;Content Handler ID;"
                        "Content Handler Name;MinSize;MaxSize");
    // In byte order '3' comes before 'M', so 123 precedes 12M, and both precede 16SV because '2'
    // is less than '6'. A numeric or locale-aware sort could order these differently.
    EXPECT_EQ(lines[1].substr(0, 4), "123;");
    EXPECT_EQ(lines[2].substr(0, 4), "12M;");
    EXPECT_EQ(lines[3].substr(0, 5), "16SV;");
    // Sorted by the identifier (the first field), byte by byte.
    std::vector<std::string> identifiers;
    for (size_t i = 1; i < lines.size(); ++i)
        identifiers.push_back(lines[i].substr(0, lines[i].find(';')));
    EXPECT_TRUE(std::is_sorted(identifiers.begin(), identifiers.end()));
    // Equal identifiers would be neighbours in a sorted list, so finding no adjacent pair means
    // that there are no duplicates at all.
    EXPECT_EQ(std::adjacent_find(identifiers.begin(), identifiers.end()), identifiers.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "AdobeDCR;dcr;Other;Adobe Director Compressed Resource;"
                        "ContentRecognizerAdobeDirectorCompressedResource;"
                        "Adobe Director Compressed Resource;512;134217728"),
              lines.end());
}

// Three registrations give only two lines, the header and one file type. The definition whose
// first id is ftUnknown lists nothing, and the second one for the same type is dropped.
TEST(ContentTypeRegister, AFileTypeListedTwiceKeepsItsFirstLine)
{
    const ContentTypeDefinition& first = contentTypeDefinition(ctrZOO);
    ContentTypeDefinition second = first;
    // The changed maximum tells the two apart: the line must show 32000000 from the first
    // registration, not 1.
    second.MaxAllowedSize = 1;
    ContentTypeDefinition none = first;
    none.FileTypeIds[0] = FileInf::ftUnknown;
    ContentTypeRegister types;
    // The register keeps pointers to the definitions, so these local copies must live until
    // listAll has run.
    types.add(&none, nullptr, "None");
    types.add(&first, nullptr, "First");
    types.add(&second, nullptr, "Second");
    KxLogTest::ScopedCapture log;
    types.listAll();
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lastMessage(), "ZOO;zoo;Archive;Zoo Archive;First;ZOO Archive;512;32000000");
}

TEST(ContentTypeRegister, TheProcessRegisterHoldsEveryRow)
{
    const ContentTypeRegister& types = ContentTypeRegister::getInstance();
    // The shared register may hold more than the table's rows, so this is a lower bound, while the
    // table rows are still expected at the indices of their enumerators.
    ASSERT_GE(types.registrationCount(), 183u);
    EXPECT_EQ(types.registration(ctr123).FClassName, "ContentRecognizer123");
    EXPECT_EQ(types.registration(ctrEudoraMBX).FClassName, "ContentRecognizerEudoraMBX");
    EXPECT_EQ(types.registration(ctrScratch1).FClassName, "ContentRecognizerScratch1");
    KxCarveTest::TestView view(std::vector<uint8_t>(1024));
    for (uint32_t row = 0; row < 183; ++row) {
        // Each row must be able to create a recognizer tied to its own definition. The assertion
        // stops the test before a null one is used.
        const auto recognizer = types.createRecognizer(nullptr, row, &view);
        ASSERT_TRUE(recognizer) << row;
        EXPECT_EQ(recognizer->definition(), types.registration(row).FDefinition) << row;
        // Analysed rows not built yet accept nothing and keep the scan going.
        EXPECT_EQ(recognizer->analyzeResultCode(),
                  types.registration(row).FDefinition->SizeCalculationMethod ==
                          ESizeCalculationMethod::Analyze
                      ? ErrorCodes::resOK
                      : ErrorCodes::resNotImplemented)
            << row;
    }
    // The count is the first index past the end, and it must throw instead of returning an empty
    // recognizer.
    EXPECT_THROW((void)types.createRecognizer(nullptr, types.registrationCount(), &view),
                 std::out_of_range);
}

}  // namespace
