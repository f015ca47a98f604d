/*
 * Builds small TIFF-like files in memory, parses them and checks which file type and file size the
 * analyzer derives from the parsed tree. Bytes go from a TiffWriter through a MemoryView into the
 * parser, and a parse that did not fail feeds a TiffAnalyzer whose public fields are compared with
 * the rows of a table. An offset is known once its target has been written, so IFDs that others
 * link or point to are written first. The tests share no state with each other.
 */
#include "FileInf/TiffAnalyzer.h"

#include "FileInf/FileInformation.h"
#include "FileInf/FillFromTiffTags.h"
#include "FileInf/TiffParser.h"
#include "JpegBytes.h"
#include "MemoryView.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::JpegBytes;
using KxTest::MemoryView;
using KxTest::TiffWriter;

// Owns the whole path for one file: the view over the bytes, the parser on it and the analyzer on
// the parser. Parser and analyzer are handed addresses of sibling members, so the object has to
// stay where it was built while they are in use.
struct Analysed
{
    explicit Analysed(const std::vector<uint8_t>& bytes)
        : FView(bytes, 1), FParser(&FView, 0), FResult(FParser.parse())
    {
        // FAnalyzer stays null after a failed parse, so a test must assert on FResult before it
        // dereferences the pointer. An incomplete parse still gets an analyzer.
        if (FResult != ParseFailed)
            FAnalyzer = std::make_unique<TiffAnalyzer>(&FParser);
    }

    // Members are initialised in declaration order: the view before the parser that takes its
    // address, and the parser before FResult, which comes from calling parse() on it. Reordering
    // them would call parse() on an object that is not built yet.
    MemoryView FView;
    TiffParser FParser;
    EParseResult FResult;
    std::unique_ptr<TiffAnalyzer> FAnalyzer;
};

/// What the decision labels look at, written into IFD 0 (plus further top-level IFDs).
struct LabelCase
{
    const char* FLabel;
    EFileType FType;
    // A null text leaves the tag out of IFD 0; an empty string would still write it. The rows
    // labelled NoMake rely on the null.
    const char* FMake = nullptr;
    const char* FModel = nullptr;
    const char* FSoftware = nullptr;
    std::vector<uint16_t> FTags = {};  ///< present in IFD 0
    // Counts IFD 0 itself, so 1 means nothing is linked behind it and 3 means two more IFDs are.
    int FIFDs = 1;
    const char* F8606 = nullptr;  ///< text of tag 34310
};

// Writes the chain from its far end, because an IFD needs the offset of the one it links to. With
// FIFDs = 3 the loop writes IFD 2 with link 0, then IFD 1 linking to it; IFD 0 goes last with the
// collected entries and links to IFD 1.
std::vector<uint8_t> labelFile(const LabelCase& c)
{
    TiffWriter w;
    uint32_t next = 0;
    for (int i = c.FIFDs - 1; i > 0; --i)
        next = w.ifd({w.shorts(256, {static_cast<uint32_t>(i)})}, next);
    std::vector<TiffWriter::Entry> entries;
    if (c.FMake)
        entries.push_back(w.ascii(271, c.FMake));
    if (c.FModel)
        entries.push_back(w.ascii(272, c.FModel));
    if (c.FSoftware)
        entries.push_back(w.ascii(305, c.FSoftware));
    if (c.F8606)
        entries.push_back(w.ascii(34310, c.F8606));
    for (const uint16_t tag : c.FTags)
    {
        // The parser follows tag 34954 as a pointer, so its value has to be the offset of a real
        // IFD. The inner w.ifd() call writes that IFD before the entry is made; a target that
        // holds no IFD would leave the parse incomplete.
        if (tag == 34954)
            entries.push_back(w.longs(34954, {w.ifd({w.shorts(1, {1})})}));
        else if (tag == 36867)
            entries.push_back(w.ascii(36867, "2021:02:03 04:05:06"));
        else if (tag == 273)
            entries.push_back(w.longs(273, {8}));
        else
            entries.push_back(w.shorts(tag, {1}));
    }
    w.setFirstIFD(w.ifd(entries, next));
    return w.data();
}

// P holds the answers of the first six levels when none of them decides; H answers the sixth with
// Root888ASI and runs on to the eleventh. The hex digits are tag numbers: C5D8 is 50648, C515 is
// 50453, 888A is 34954 and 9003 is 36867. As macros they join the literal behind them at compile
// time.
#define P "NoDNGVersion::NoC5D8::NoC515::NoDNGPD::NoDSLR::NoRoot888ASI"
#define H "NoDNGVersion::NoC5D8::NoC515::NoDNGPD::NoDSLR::Root888ASI::NoMake::1::RootImage::No9003::NoDC25"
// Behind P come the make, the number of top-level IFDs, the root image, then 9003, DC25, 8606,
// 85FF and 8602, which makes fourteen levels. An expected label may stop early. RootImage belongs
// to rows that list tag 273 or 324; tag 258 alone gives NoRootImage.
const LabelCase LabelCases[] = {
    {"DNGVersion", ftDNG, "Canon", nullptr, nullptr, {50706, 273}},
    {"NoDNGVersion::C5D8", ftCR2, "Canon", nullptr, nullptr, {50648}},
    {"NoDNGVersion::NoC5D8::C515", ftSTI, nullptr, nullptr, nullptr, {50453}},
    {"NoDNGVersion::NoC5D8::NoC515::DNGPD::DSLR", ftARW, "SONY", "dslr-A700", nullptr, {50740}},
    {"NoDNGVersion::NoC5D8::NoC515::DNGPD::NoDSLR", ftSR2, "SONY", "DSC-R1", nullptr, {50740}},
    {P "::Canon", ftTIFF, "Canon", "Canon EOS 40D", nullptr, {273}},
    {P "::Eastman Kodak Company::1::NoRootImage", ftKDC, "EASTMAN KODAK COMPANY"},
    {P "::Eastman Kodak Company::1::RootImage::9003::DC25", ftK25, "Eastman Kodak Company", nullptr, "DC25 v1", {273, 36867}},
    {P "::Eastman Kodak Company::1::RootImage::9003::NoDC25", ftKDC, "Eastman Kodak Company", nullptr, "DC40", {273, 36867}},
    {P "::Eastman Kodak Company::1::RootImage::No9003", ftKDC, "Eastman Kodak Company", nullptr, nullptr, {324}},
    {P "::Hasselblad::1", ft3FR, "Hasselblad", nullptr, nullptr, {273}},
    {P "::Hasselblad::2", ftFFF, "Hasselblad", nullptr, nullptr, {273}, 2},
    {P "::JVC", ftTIFF, "JVC"},
    {P "::Kodak::1::RootImage::9003", ftDCR, "Kodak", nullptr, nullptr, {273, 36867}},
    {P "::Kodak::1::RootImage::No9003", ftTIFF, "KODAK", nullptr, nullptr, {273}},
    {P "::Konica Minolta", ftTIFF, "KONICA MINOLTA"},
    {P "::Mamiya", ftMEF, "Mamiya-OP Co.,Ltd."},
    {P "::Minolta", ftTIFF, "Minolta Co., Ltd."},
    {P "::Nikon::1::NoRootImage", ftNRW, "NIKON CORPORATION"},
    {P "::Nikon::1::RootImage", ftNEF, "nIKON", nullptr, nullptr, {273}},
    {P "::Nikon::2", ftTIFF, "NIKON CORPORATION", nullptr, nullptr, {273}, 2},
    {P "::NoMake::1::RootImage::No9003::NoDC25::NoRoot8606PKTS::NoRoot85FF", ftTIFF, nullptr, nullptr, nullptr, {273}},
    {P "::NoMake::1::RootImage::No9003::NoDC25::NoRoot8606PKTS::Root85FF", ftTIFF, nullptr, nullptr, nullptr, {273, 34303}},
    {P "::NoMake::1::RootImage::No9003::NoDC25::Root8606PKTS", ftMOS, nullptr, nullptr, nullptr, {273}, 1, "PKTS"},
    {P "::NoMake::1::RootImage::No9003::NoDC25::Root8606PKTS", ftMOS, nullptr, nullptr, nullptr, {273}, 1, "stkp and more"},
    {P "::NoMake::2", ftTIFF, nullptr, nullptr, nullptr, {273}, 2},
    {P "::NoMake::3", ftFFF, nullptr, nullptr, nullptr, {258}, 3},
    {P "::Olympus", ftTIFF, "OLYMPUS IMAGING CORP."},
    {P "::Pentax", ftPEF, "PENTAX Corporation"},
    {P "::Phase One", ftTIFF, "Phase One A/S"},
    {P "::Samsung", ftPEF, "SAMSUNG TECHWIN"},
    {P "::Seiko", ftERF, "SEIKO EPSON CORP."},
    {P "::Sony::1", ftTIFF, "SONY"},
    {P "::Sony::2", ftSRF, "Sony", nullptr, nullptr, {}, 2},
    {H "::NoRoot8606PKTS", ftHDR, nullptr, nullptr, nullptr, {273, 34954}},
    {H "::Root8606PKTS::Root85FF::NoRoot8602", ftHDR, nullptr, nullptr, nullptr, {273, 34954, 34303}, 1, "PKTS"},
    {H "::Root8606PKTS::Root85FF::Root8602", ftMOS, nullptr, nullptr, nullptr, {273, 34954, 34303, 34306}, 1, "PKTS"},
    // No row matches: the whole fourteen-level label is built and the type stays TIFF.
    {P "::UNHANDLED: fujifilm::1::RootImage::No9003::NoDC25::NoRoot8606PKTS::NoRoot85FF::NoRoot8602", ftTIFF, "FUJIFILM", nullptr, nullptr, {273}},
    {P "::Leica::1::NoRootImage::No9003::NoDC25::NoRoot8606PKTS::NoRoot85FF::NoRoot8602", ftTIFF, "Leica Camera AG"},
    {P "::NoMake::1::NoRootImage::No9003::NoDC25::NoRoot8606PKTS::NoRoot85FF::NoRoot8602", ftTIFF, nullptr, nullptr, nullptr, {258}},
};
#undef P
#undef H

// FTypeFound is expected to be true for the last three rows as well, where no rule matches and the
// type falls back to ftTIFF.
TEST(TiffAnalyzer, EveryDecisionLabelIsReached)
{
    for (const LabelCase& c : LabelCases)
    {
        SCOPED_TRACE(c.FLabel);
        Analysed a(labelFile(c));
        ASSERT_NE(a.FResult, ParseFailed);
        TiffAnalyzer& analyzer = *a.FAnalyzer;
        EXPECT_TRUE(analyzer.FTypeFound);
        EXPECT_TRUE(analyzer.FTrueTIFFHeader);
        EXPECT_EQ(analyzer.FFileType, c.FType);
        // The rows before the last three hold 36 different labels, since one Root8606PKTS label
        // appears twice with different texts. The count ties these rows to the analyzer's own
        // table: a rule added there needs a row here and a new number.
        EXPECT_EQ(analyzer.FDecisionTable.size(), 36u);

        // The label the analyzer built, up to the level the expected label names.
        const std::string expected = c.FLabel;
        std::string label;
        // Joins components until the label is as long as the expected one. For
        // "NoDNGVersion::C5D8" level 0 gives 12 characters and level 1 brings it to 18, so deeper
        // levels are not asked for. The bound of 14 ends the loop when the components come out
        // shorter than expected.
        for (int level = 0; label.size() < expected.size() && level < 14; ++level)
            label += (level ? "::" : "") + analyzer.decisionComponent(level);
        EXPECT_EQ(label, expected);
    }
}

// With these header signatures the decision table stays empty and the make has no influence on the
// type. For "IIU\0" the text in tag 1 chooses: "0310" gives ftRW2, while "0200" or a file without
// the tag gives ftLeicaPanasonicRAW.
TEST(TiffAnalyzer, HeaderVariantsDecideWithoutLabels)
{
    struct Case
    {
        const char* FName;
        // A std::string, because one signature ends in a zero byte. Built with the explicit length
        // 4 it keeps that byte, while a plain literal would end after three characters.
        std::string FMagic;
        bool FLittle;
        const char* FVersion;  ///< tag 1
        EFileType FType;
    };
    const Case cases[] = {
        {"IIRO", "IIRO", true, nullptr, ftORF},
        {"IIRS", "IIRS", true, nullptr, ftORF},
        {"MMOR", "MMOR", false, nullptr, ftORF},
        {"RW2 version 0310", std::string("IIU\0", 4), true, "0310", ftRW2},
        {"RW2 version 0200", std::string("IIU\0", 4), true, "0200", ftLeicaPanasonicRAW},
        {"RW2 without a version", std::string("IIU\0", 4), true, nullptr, ftLeicaPanasonicRAW},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FName);
        TiffWriter w(c.FLittle, c.FMagic);
        std::vector<TiffWriter::Entry> entries{w.ascii(271, "Whatever")};
        // Takes the four characters without their terminator, as type 7 (undefined bytes), so that
        // they fill the entry's value field exactly.
        if (c.FVersion)
            entries.push_back(w.bytes(1, std::vector<uint8_t>(c.FVersion, c.FVersion + 4), 7));
        w.setFirstIFD(w.ifd(entries));
        Analysed a(w.data());
        ASSERT_NE(a.FResult, ParseFailed);
        EXPECT_TRUE(a.FAnalyzer->FTypeFound);
        EXPECT_FALSE(a.FAnalyzer->FTrueTIFFHeader);
        EXPECT_EQ(a.FAnalyzer->FFileType, c.FType);
        EXPECT_TRUE(a.FAnalyzer->FDecisionTable.empty());
    }
}

// Calls the static function directly, without a file. Outer spaces are dropped and case is
// ignored; some makes are accepted with more text behind them, others match just as a whole. A
// make that is not recognised comes back in lower case behind "UNHANDLED: ".
TEST(TiffAnalyzer, NormalizedMakes)
{
    const std::pair<const char*, const char*> makes[] = {
        {"  Canon  ", "Canon"}, {"NIKON CORPORATION", "Nikon"}, {"nikon", "Nikon"},
        {"EASTMAN KODAK COMPANY", "Eastman Kodak Company"}, {"Eastman Kodak Co", "UNHANDLED: eastman kodak co"},
        {"KODAK", "Kodak"}, {"Kodak Ltd", "UNHANDLED: kodak ltd"}, {"Hasselblad", "Hasselblad"},
        {"SONY", "Sony"}, {"Sony Corp", "UNHANDLED: sony corp"}, {"si0", "SI0"}, {"SINAR AG", "Sinar"},
        {"RICOH", "Ricoh"}, {"FUJIFILM", "UNHANDLED: fujifilm"}, {"Phase One", "Phase One"},
    };
    for (const auto& [make, normalized] : makes)
        EXPECT_EQ(TiffAnalyzer::normalizeMake(make), normalized) << make;
}

/// Bytes of a JPEG stream of the given total size (SOI, comment, EOI).
std::vector<uint8_t> jpegOfSize(size_t size)
{
    // The fixed parts take 8 bytes: SOI 2, marker 2, segment length 2 and EOI 2. A size of 50
    // therefore leaves 42 bytes of 'c'. The size must be at least 8, since the unsigned
    // subtraction would wrap below that.
    return JpegBytes().soi().segment(0xFE, std::vector<uint8_t>(size - 8, 'c')).eoi().data();
}

struct SizeCase
{
    const char* FName;
    std::vector<uint8_t> FBytes;
    EFileType FType;
    bool FSizeFound;
    // Compared when FSizeFound is true; rows that expect no size put 0 here. The value may lie far
    // beyond the end of FBytes, as several rules compute it from tag values alone.
    uint32_t FSize;
};

// Each block builds one file with a writer of its own. Where an expected size depends on the end
// of the IFDs, w.size() is read before padding or trailing data is added.
std::vector<SizeCase> sizeCases()
{
    std::vector<SizeCase> cases;
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.shorts(256, {1})}));
        // The 26 bytes are the header's 8, the entry count's 2, one entry of 12 and the link's 4.
        cases.push_back({"plain TIFF ends with its zero link", w.data(), ftTIFF, true, 26});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.ascii(271, "Canon")}));
        const uint32_t end = w.size();
        w.padTo(end + 100);
        w.append(jpegOfSize(50));
        w.padTo(w.size() + 300);
        // The JPEG lies from end + 100 to end + 150, and its end is rounded up to a multiple of
        // 16, so that 182 would become 192. The 300 zero bytes behind it do not count.
        cases.push_back({"Canon TIFF with a JPEG behind it", w.data(), ftTIFF, true, (end + 150 + 15) / 16 * 16});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.shorts(256, {1})}));
        w.padTo(1000);
        w.append(std::string("cbipcbbl"));
        w.padTo(2000);
        // The size ends right behind the eight marker bytes at 1000, not at 2000 where the zeros
        // end.
        cases.push_back({"TIFF with a marker behind it", w.data(), ftTIFF, true, 1008});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.ascii(271, "Phase One")}));
        const uint32_t end = w.size();
        w.padTo(end + 538308 + 15);
        w.append(std::string(">"));
        // The ">" sits at end + 538308 + 15 and is the last byte that counts, so the size is one
        // more than its position.
        cases.push_back({"Phase One trailer", w.data(), ftTIFF, true, end + 538324});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.shorts(50706, {1})}));
        const uint32_t end = w.size();
        w.padTo(end + 500);
        w.append(jpegOfSize(64));
        w.append(std::string(1, '\0'));  // not back to back: a second stream, not a second image
        w.append(jpegOfSize(64));
        // The first JPEG runs from end + 500 to end + 564. The second starts one byte later and
        // stays outside the size.
        cases.push_back({"DNG skips one appended JPEG", w.data(), ftDNG, true, end + 564});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.shorts(50648, {1})}));
        const uint32_t end = w.size();
        std::string block = "CANON OPTIONAL DATA";
        block.resize(28, '\0');
        // The block has 28 bytes: 19 of text, zeros, and the length in the last four. A length of
        // 100 puts its end at 28 + 100 = 128, where the second text begins.
        block[27] = 100;  // big-endian length at +24
        w.append(block);
        w.append(std::string(100, 'd'));
        w.append(std::string("CANON OPTIONAL DATA") + std::string(40, 'x') + "\xFF\xD9" + std::string(300, 'z'));
        // Behind those 128 bytes come 19 of text, 40 of 'x' and the two bytes FF D9, which close
        // the file at end + 189. The 300 'z' are not counted.
        cases.push_back({"CR2 with optional data", w.data(), ftCR2, true, end + 128 + 19 + 40 + 2});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.shorts(50648, {1})}));
        w.padTo(5000);
        w.append(std::string("cbipcbbl"));
        cases.push_back({"CR2 without optional data: marker search", w.data(), ftCR2, true, 5008});
    }
    {
        TiffWriter w;
        // The strip tag is needed for the type: the same make with one IFD and no root image is
        // ftNRW.
        w.setFirstIFD(w.ifd({w.ascii(271, "NIKON"), w.longs(273, {8})}));
        w.padTo(30000);
        w.append(std::string("cbipcbbl"));
        cases.push_back({"NEF marker search", w.data(), ftNEF, true, 30008});
    }
    {
        TiffWriter w;
        const uint32_t second = w.ifd({w.shorts(256, {2})});
        w.setFirstIFD(w.ifd({w.ascii(271, "SONY"), w.longs(279, {5000})}, second));
        // IFD 0 is written last, so the structure ends behind its entries. The 4-byte link is not
        // part of that end, hence the subtraction.
        const uint32_t structure = w.size() - 4;
        cases.push_back({"SRF adds the strip length", w.data(), ftSRF, true, structure + 5000});
    }
    {
        // Lengths from the file that carry the end past 4 GiB saturate instead of wrapping to
        // a small, plausible size.
        TiffWriter w;
        const uint32_t second = w.ifd({w.shorts(256, {2})});
        // In 32 bits 0xFFFFFFF0 leaves room for 15 more bytes, fewer than the structure takes.
        w.setFirstIFD(w.ifd({w.ascii(271, "SONY"), w.longs(279, {0xFFFFFFF0})}, second));
        cases.push_back({"SRF strip length past 4 GiB", w.data(), ftSRF, true, UINT32_MAX});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.shorts(50648, {1})}));
        std::string block = "CANON OPTIONAL DATA";
        block.resize(28, '\0');
        block[24] = block[25] = block[26] = '\xFF';
        // The length now reads 0xFFFFFFF0. Adding the block's 28 bytes already passes 32 bits; a
        // wrapped sum would be 12.
        block[27] = '\xF0';
        w.append(block);
        w.append(std::string(100, 'd'));
        cases.push_back({"CR2 optional data length past 4 GiB", w.data(), ftCR2, true, UINT32_MAX});
    }
    {
        TiffWriter w;
        const uint32_t second = w.ifd({w.shorts(256, {2})});
        w.setFirstIFD(w.ifd({w.ascii(271, "SONY")}, second));
        // Without tag 279 the type is still known, but no size is found.
        cases.push_back({"SRF without strip lengths", w.data(), ftSRF, false, 0});
    }
    {
        TiffWriter w;
        const uint32_t sub = w.ifd({w.longs(273, {60000}), w.longs(279, {1000})});
        w.setFirstIFD(w.ifd({w.ascii(271, "SONY"), w.ascii(272, "DSLR-A380"), w.longs(330, {sub}), w.bytes(50740, {0, 0, 0, 0}, 1)}));
        // The strip in the SubIFD ends at 60000 + 1000 = 61000, which becomes 65536 for this
        // model.
        cases.push_back({"ARW: strip end rounded for the A380", w.data(), ftARW, true, 65536});
    }
    {
        TiffWriter w;
        w.padTo(64);
        // Little-endian block of 16 bytes: the name, the length 8, then eight bytes of data whose
        // last four hold 0x1000.
        const uint32_t mri = w.append(std::vector<uint8_t>{0x00, 'M', 'R', 'I', 8, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0, 0});
        w.padTo(mri + 512);
        // SubIFDs points nowhere useful: the size comes from the MRI block (base + 0x1000).
        // SubIFDs points at zeros that hold no IFD: the size comes from the MRI block, as
        // base + the value behind the block's length field.
        w.setFirstIFD(w.ifd({w.ascii(271, "SONY"), w.ascii(272, "DSC-R1"), w.longs(330, {0x100}), w.bytes(50740, {static_cast<uint8_t>(mri), 0, 0, 0}, 1)}));
        cases.push_back({"SR2: size from the MRI block", w.data(), ftSR2, true, 0x100 + 0x1000});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.ascii(271, "SONY"), w.bytes(50740, {0, 0, 0, 0}, 1)}));
        cases.push_back({"SR2 without SubIFDs", w.data(), ftSR2, false, 0});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.ascii(271, "EASTMAN KODAK COMPANY"), w.longs(273, {100, 200, 300}), w.shorts(279, {3})}));
        // The make's 22 bytes lie at 8, the three offsets at 30: the rule gives 30 + 3.
        cases.push_back({"KDC: StripOffsets value offset + n", w.data(), ftKDC, true, 33});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.ascii(271, "Kodak"), w.longs(273, {2000}), w.longs(279, {1000}), w.shorts(259, {65000}), w.ascii(36867, "2001:01:01 00:00:00")}));
        // The length 1000 is rounded up to 1024, so the size is 2000 + 1024 + 4096 = 7120. Tag
        // 36867 is needed for the type: without it the same make with a strip is ftTIFF.
        cases.push_back({"DCR: strip rounded to 512 plus 4096", w.data(), ftDCR, true, 2000 + 1024 + 4096});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.ascii(271, "Hasselblad"), w.longs(273, {400}), w.longs(279, {200}), w.shorts(259, {7})}));
        w.padTo(400);
        w.append(jpegOfSize(100));
        w.padTo(2000);
        // The JPEG runs from 400 to 500, which rounds up to 512. Tag 279 claims 200 bytes, and
        // their end at 600 would have given 1024, so the end of the stream itself decides.
        cases.push_back({"3FR: JPEG strip rounded to 512", w.data(), ft3FR, true, 512});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.ascii(271, "Hasselblad"), w.longs(273, {400}), w.longs(279, {200}), w.shorts(259, {7})}));
        w.padTo(400);
        // The strip opens with 0x12 0x34 instead of the FF D8 of a JPEG, and an FF D9 with FF
        // padding follows. Here 2048 is expected, where the intact strip above gives 512.
        w.append(std::vector<uint8_t>{0x12, 0x34, 0xFF, 0xD9, 0xFF, 0xFF, 0xFF, 0xFF});
        w.padTo(3000);
        cases.push_back({"3FR: damaged strip ended by its padding", w.data(), ft3FR, true, 2048});
    }
    {
        TiffWriter w(true, "IIRO");
        w.setFirstIFD(w.ifd({w.ascii(272, "SP350"), w.longs(273, {1000, 2000}), w.longs(279, {1000, 1000})}));
        w.padTo(3000);
        // Strips end at 3000: 1000 + (2000 rounded up to 4096) + 4096.
        cases.push_back({"ORF: strips rounded to 4096 plus 4096", w.data(), ftORF, true, 9192});
    }
    {
        // Without strip lengths the end found so far lies before the first strip: the strip
        // start plus the 4096 behind it, not a difference that wraps round.
        TiffWriter w(true, "IIRO");
        w.setFirstIFD(w.ifd({w.ascii(272, "SP350"), w.longs(273, {5000, 6000})}));
        cases.push_back({"ORF: first strip past the end found", w.data(), ftORF, true, 5000 + 4096});
    }
    {
        TiffWriter w(true, "IIRO");
        w.setFirstIFD(w.ifd({w.ascii(272, "SP350"), w.longs(273, {0xFFFFF800, 0xFFFFFC00}), w.longs(279, {0x100, 0x100})}));
        // The first strip's start plus 4096 is 0xFFFFF800 + 0x1000, which no longer fits 32 bits.
        cases.push_back({"ORF: strips near 4 GiB", w.data(), ftORF, true, UINT32_MAX});
    }
    {
        TiffWriter w(true, std::string("IIU\0", 4));
        w.setFirstIFD(w.ifd({w.bytes(1, {'0', '3', '1', '0'}), w.shorts(2, {700}), w.shorts(3, {400}), w.longs(280, {2048})}));
        // The file has no strip tags: 327680 is derived from the 700 by 400 of tags 2 and 3 and
        // added to the start in tag 280.
        cases.push_back({"RW2: sensor size from tags 2 and 3", w.data(), ftRW2, true, 2048 + 327680});
    }
    {
        TiffWriter w(true, std::string("IIU\0", 4));
        w.setFirstIFD(w.ifd({w.bytes(1, {'0', '3', '1', '0'}), w.shorts(2, {700}), w.longs(280, {2048})}));
        cases.push_back({"RW2 without tag 3", w.data(), ftRW2, false, 0});
    }
    {
        TiffWriter w(true, std::string("IIU\0", 4));
        w.setFirstIFD(w.ifd({w.bytes(1, {'0', '2', '0', '0'}), w.shorts(45, {3}), w.longs(273, {1000}), w.longs(279, {7000})}));
        // Adding tag 279 as it stands would give 1000 + 7000 = 8000; the smaller 5120 shows that
        // the length is converted first.
        cases.push_back({"Leica version 2: packed data length", w.data(), ftLeicaPanasonicRAW, true, 5120});
    }
    {
        // Sensor sizes and lengths from the file that carry the end past 4 GiB saturate.
        TiffWriter w(true, std::string("IIU\0", 4));
        // Tags 2 and 3 are written as longs here, since the values do not fit the shorts used
        // above.
        w.setFirstIFD(w.ifd({w.bytes(1, {'0', '3', '1', '0'}), w.longs(2, {0xFFFFFFFF}), w.longs(3, {0xFFFFFFFF}), w.longs(280, {2048})}));
        cases.push_back({"RW2: sensor size past 4 GiB", w.data(), ftRW2, true, UINT32_MAX});
    }
    {
        TiffWriter w(true, std::string("IIU\0", 4));
        // The start alone leaves 4095 bytes before the 32-bit limit.
        w.setFirstIFD(w.ifd({w.bytes(1, {'0', '2', '0', '0'}), w.shorts(45, {3}), w.longs(273, {0xFFFFF000}), w.longs(279, {0xFFFFFFFF})}));
        cases.push_back({"Leica version 2: packed data past 4 GiB", w.data(), ftLeicaPanasonicRAW, true, UINT32_MAX});
    }
    return cases;
}

TEST(TiffAnalyzer, FileSizes)
{
    // The loop keeps the returned vector alive until it ends, so the references to its rows stay
    // valid.
    for (const SizeCase& c : sizeCases())
    {
        SCOPED_TRACE(c.FName);
        Analysed a(c.FBytes);
        ASSERT_NE(a.FResult, ParseFailed);
        const TiffAnalyzer& analyzer = *a.FAnalyzer;
        ASSERT_TRUE(analyzer.FTypeFound);
        EXPECT_EQ(analyzer.FFileType, c.FType);
        EXPECT_EQ(analyzer.FSizeFound, c.FSizeFound);
        // FFileSize is compared just for rows that expect a size; for the others the cleared flag
        // is the whole result.
        if (c.FSizeFound)
        {
            EXPECT_EQ(analyzer.FFileSize, c.FSize);
        }
    }
}

}  // namespace
