// The JPEG assembler's log lines, one table of cases per group, on tiny baseline images built
// byte by byte: the order of segments in an image, the frame header, segments and the bytes
// under them, the scan header, the decoding of MCUs (trace lines, verbose only) and the
// Huffman tables. Each case names the lines (level and text) its assembly must write.

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/Jpeg/JpegAssembler.h"

#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace KxJpegAssemblerLogTest
{

using Bytes = std::vector<uint8_t>;

Bytes segment(uint8_t code, const Bytes& body)
{
    const size_t length = body.size() + 2;
    Bytes out{0xFF, code, uint8_t(length >> 8), uint8_t(length)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

/// One Huffman table: class and destination byte, the code counts of lengths 1.., the symbols.
Bytes table(uint8_t classAndDestination, const Bytes& counts, const Bytes& symbols)
{
    Bytes out{classAndDestination};
    Bytes all = counts;
    all.resize(16, 0);
    out.insert(out.end(), all.begin(), all.end());
    out.insert(out.end(), symbols.begin(), symbols.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// A 16 x 16 grey image: tables that give every block as two 0 bits (the DC code 0 for a
/// difference of 0, the AC code 0 for the end of the block), four blocks in one byte of zeros.
struct TinyJpeg
{
    Bytes before;  ///< segments between SOI and the tables
    Bytes tables = segment(0xC4, table(0x00, {1}, {0x00}) + table(0x10, {1}, {0x00}));
    Bytes frame = segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
    Bytes scanHeader = segment(0xDA, {1, 1, 0x00, 0, 63, 0});
    Bytes data{0x00};
    Bytes end{0xFF, 0xD9};

    Bytes bytes() const { return Bytes{0xFF, 0xD8} + before + tables + frame + scanHeader + data + end; }
};

struct Line
{
    int32_t level;
    std::string text;  ///< the start of the message
};

struct Assembly
{
    bool assembled = false;
    std::vector<std::pair<int32_t, std::string>> lines;
};

Assembly assemble(const Bytes& bytes, bool verbose, uint32_t unit = 512)
{
    KxCarveTest::TestView view(bytes, 1, 4096);
    ContentRecognition::Jpeg::JpegAssembler assembler(view, unit, uint64_t(1) << 30);
    assembler.setVerbose(verbose);
    KxLogTest::ScopedCapture log(Log::llTrace);
    ContentRecognition::FileLayout layout;
    Assembly result;
    result.assembled = assembler.assemble(layout);
    for (const auto& line : log.lines())
        result.lines.emplace_back(line->level(), line->message());
    return result;
}

struct Case
{
    const char* what;
    std::function<Bytes()> bytes;
    std::vector<Line> lines;  ///< in this order, others may come between them
    bool verbose = false;
};

/// Every case fails to assemble and writes its lines in order.
void expectLines(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const Assembly result = assemble(c.bytes(), c.verbose);
        EXPECT_FALSE(result.assembled) << c.what;
        size_t at = 0;
        for (const Line& expected : c.lines) {
            while (at < result.lines.size() && !(result.lines[at].first == expected.level &&
                                                  result.lines[at].second.rfind(expected.text, 0) == 0))
                ++at;
            EXPECT_LT(at, result.lines.size()) << c.what << ": no line \"" << expected.text << "\" at level "
                                               << expected.level << " (in order)";
        }
        // Lines below info are written only when verbose.
        if (!c.verbose) {
            for (const auto& [level, text] : result.lines)
                EXPECT_GE(level, Log::llInfo) << c.what << ": " << text;
        }
    }
}

constexpr int32_t T = Log::llTrace, I = Log::llInfo, W = Log::llWarning, E = Log::llError;

TEST(JpegAssemblerLog, TheImageAssembles)
{
    // The tiny image itself: no failure line, and with verbose every segment is appended.
    const Assembly plain = assemble(TinyJpeg().bytes(), false);
    EXPECT_TRUE(plain.assembled);
    const Assembly verbose = assemble(TinyJpeg().bytes(), true);
    ASSERT_TRUE(verbose.assembled);
    std::vector<std::string> appended;
    for (const auto& [level, text] : verbose.lines)
        if (level == T && text.rfind("Appended Segment=[", 0) == 0)
            appended.push_back(text.substr(text.find("MarkerName=") + 11, 3));
    EXPECT_EQ(appended, (std::vector<std::string>{"SOI", "DHT", "SOF", "SOS", "EOI"}));
}

TEST(JpegAssemblerLog, SegmentOrderInAnImage)
{
    const std::vector<Case> cases = {
        {"a segment before SOI",
         [] {
             Bytes b = TinyJpeg().bytes();
             return Bytes(b.begin() + 2, b.end());
         },
         {{E, "Attempt to append segment before SOI"}, {I, "Failing: Could not append segment. "}}},
        {"a second SOI",
         [] {
             TinyJpeg j;
             j.before = {0xFF, 0xD8};
             return j.bytes();
         },
         {{W, "Attempt to append second SOI"}, {I, "Failing: Could not append segment. "}}},
        {"a second frame header, progressive",
         [] {
             TinyJpeg j;
             j.frame = j.frame + segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
             return j.bytes();
         },
         {{W, "Attempt to append second SOF"}, {I, "Failing: Could not append segment. "}}},
        {"a second scan",
         [] {
             TinyJpeg j;
             j.data = j.data + j.scanHeader + j.data;
             return j.bytes();
         },
         {{W, "Attempt to append second SOS"}, {I, "Failing: Could not append segment. "}}},
    };
    expectLines(cases);
}

TEST(JpegAssemblerLog, FrameHeader)
{
    const std::vector<Case> cases = {
        {"two components of one identifier",
         [] {
             TinyJpeg j;
             j.frame = segment(0xC0, {8, 0, 16, 0, 16, 2, 1, 0x11, 0, 1, 0x11, 0});
             return j.bytes();
         },
         {{I, "Failing: Already have component. ComponentId=1 Stream="}, {I, "Failing: Could not parse segment. "}}},
        {"the data ends inside the frame header",
         [] {
             Bytes b = TinyJpeg().bytes();
             const Bytes frame = TinyJpeg().frame;
             const auto at = std::search(b.begin(), b.end(), frame.begin(), frame.end());
             return Bytes(b.begin(), at + 8);
         },
         {{I, "Failing: Could not read from stream. "}, {I, "Failing: Could not parse segment. "}}},
    };
    expectLines(cases);
}

TEST(JpegAssemblerLog, SegmentsAndTheBytesUnderThem)
{
    const std::vector<Case> cases = {
        {"a comment, verbose",
         [] {
             TinyJpeg j;
             j.before = segment(0xFE, {'h', 'i'});
             j.end = {};
             return j.bytes();
         },
         {{T, "Generic marker COM(0xFE)"}},
         true},
        {"a marker without a length where a segment starts",
         [] {
             TinyJpeg j;
             j.before = {0xFF, 0x05};
             return j.bytes();
         },
         {{E, "Invalid marker UNDEFINED(05)(0x05)"}}},
        {"an application segment longer than the data",
         [] {
             TinyJpeg j;
             j.before = {0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f'};
             return Bytes{0xFF, 0xD8} + j.before;
         },
         {{E, "Invalid Position=4100"}}},
        {"the data ends behind SOI, verbose",
         [] { return Bytes{0xFF, 0xD8}; },
         {{T, "Invalid Position=2"}, {E, "Invalid marker UNDEFINED(FF)(0xFF)"}},
         true},
    };
    expectLines(cases);
}

TEST(JpegAssemblerLog, TrialsThatReadPastTheData)
{
    // 64 x 64: 64 blocks of two bits in 16 bytes of zeros, a unit of 4 bytes. After 8 of them
    // come 4 bytes that do not decode, 4 more zeros, and the data ends: the trial that leaves
    // the 4 bytes out reads past the end.
    TinyJpeg j;
    j.frame = segment(0xC0, {8, 0, 64, 0, 64, 1, 1, 0x11, 0});
    j.end = {};
    Bytes head = j.bytes();
    head.pop_back();
    // The scan data starts on the unit grid behind a comment of the right length.
    const size_t pad = (4 - (head.size() + 4) % 4) % 4;
    j.before = segment(0xFE, Bytes(pad, 'x'));
    j.data = Bytes(8, 0x00) + Bytes{0xFF, 0x00, 0xFF, 0x00} + Bytes(4, 0x00);
    const Bytes bytes = j.bytes();
    KxCarveTest::TestView view(bytes, 1, 4096);
    ContentRecognition::Jpeg::JpegAssembler assembler(view, 4, uint64_t(1) << 30);
    assembler.setVerbose(true);
    KxLogTest::ScopedCapture log(Log::llTrace);
    ContentRecognition::FileLayout layout;
    EXPECT_FALSE(assembler.assemble(layout));
    bool noData = false;
    for (const auto& line : log.lines())
        noData |= line->level() == T && line->message().rfind("No data at Position=", 0) == 0;
    EXPECT_TRUE(noData);
}

TEST(JpegAssemblerLog, ScanHeader)
{
    const std::vector<Case> cases = {
        {"no Huffman tables",
         [] {
             TinyJpeg j;
             j.tables = {};
             return j.bytes();
         },
         {{I, "Failing: No DHT. Stream="}, {I, "Failing: Could not parse segment. "}}},
        {"no frame header",
         [] {
             TinyJpeg j;
             j.frame = {};
             return j.bytes();
         },
         {{I, "Failing: No SOF. Stream="}, {I, "Failing: Could not parse segment. "}}},
        {"a component the frame does not have",
         [] {
             TinyJpeg j;
             j.scanHeader = segment(0xDA, {1, 2, 0x00, 0, 63, 0});
             return j.bytes();
         },
         {{I, "Failing: Component not found in SOF. ComponentId=2 Stream="}}},
        {"a DC table not defined",
         [] {
             TinyJpeg j;
             j.scanHeader = segment(0xDA, {1, 1, 0x10, 0, 63, 0});
             return j.bytes();
         },
         {{I, "Failing: DC table not found in DHT. DcTableId=1 Stream="}}},
        {"an AC table not defined",
         [] {
             TinyJpeg j;
             j.scanHeader = segment(0xDA, {1, 1, 0x01, 0, 63, 0});
             return j.bytes();
         },
         {{I, "Failing: AC table not found in DHT. AcTableId=1 Stream="}}},
        {"data that does not decode and no gap",
         [] {
             TinyJpeg j;
             j.data = {0xFF, 0x00};
             return j.bytes();
         },
         {{I, "Failing: Could not find gap. X=0 Y=0 Stream="}, {I, "Failing: Could not parse segment. "}}},
    };
    expectLines(cases);
}

TEST(JpegAssemblerLog, DecodingMcus)
{
    // Trace lines, verbose only: where the bits of an MCU stop decoding, and why.
    const std::vector<Case> cases = {
        {"bits that no code begins with",
         [] {
             TinyJpeg j;
             j.data = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
             return j.bytes();
         },
         {{T, "Failing: Cycle in table. Stream="},
          {T, "Failing: Could not read next value. "},
          {T, "Failing: Could not parse component. "},
          {T, "Could not parse MCU, starting search for gap. X=0 Y=0"}},
         true},
        {"AC codes past coefficient 63",
         [] {
             // The AC code 1 is a run of 15 zeros and a 1-bit value: the fourth reaches 64.
             TinyJpeg j;
             j.tables = segment(0xC4, table(0x00, {1}, {0x00}) + table(0x10, {2}, {0x00, 0xF1}));
             j.data = {0x7F, 0xC0};  // 0 11 11 11 11 ...
             return j.bytes();
         },
         {{T, "Failing: Invalid count. Stream="}, {T, "Failing: Could not parse component. "}},
         true},
        {"the end of the image where a code is due",
         [] {
             TinyJpeg j;
             j.data = {};
             return j.bytes();
         },
         {{T, "Found non-reset marker in bytestream. ValueInByteStream=FFD9"}, {T, "Expected RST, got EOI"}},
         true},
        {"a restart marker of the wrong number",
         [] {
             TinyJpeg j;
             j.before = segment(0xDD, {0, 1});
             j.data = {0x3F, 0xFF, 0xD1, 0x3F, 0xFF, 0xD2, 0x3F, 0xFF, 0xD3, 0x3F};
             return j.bytes();
         },
         {{T, "Expected RST, got RST1"}, {T, "Failing: Could not parse component. "}},
         true},
        {"the data ends without a marker",
         [] {
             TinyJpeg j;
             j.data = {0x00};
             j.end = {};
             j.frame = segment(0xC0, {8, 0, 64, 0, 16, 1, 1, 0x11, 0});
             return j.bytes();
         },
         {{T, "Invalid value in bytestream. "}, {T, "Failing: Read failure. "}, {T, "Failing: Could not read next value. "}},
         true},
    };
    expectLines(cases);
}

TEST(JpegAssemblerLog, HuffmanTables)
{
    const auto withTables = [](const Bytes& body) {
        return [body] {
            TinyJpeg j;
            j.tables = segment(0xC4, body);
            return j.bytes();
        };
    };
    const std::vector<Case> cases = {
        {"table class 2", withTables(table(0x20, {1}, {0})),
         {{I, "Failing: Unexpected table class. TableClass=2 Stream="},
          {I, "Failing: Could not read table. "},
          {I, "Failing: Could not parse segment. "}}},
        {"destination 4", withTables(table(0x04, {1}, {0})),
         {{I, "Failing: Unexpected table destination. TableDestination=4 Stream="}, {I, "Failing: Could not read table. "}}},
        {"three codes of one bit", withTables(table(0x00, {3}, {0, 1, 2})),
         {{W, "Value too large BitString=2 BitCount=1 Stream="}, {I, "Failing: Could not read table. "}}},
        {"symbols past the segment", withTables(table(0x00, {2}, {0})),
         {{I, "Failing: Not enough data remaining. "}, {I, "Failing: Could not read table. "}}},
        {"a byte left behind the last table", withTables(table(0x00, {1}, {0}) + table(0x10, {1}, {0}) + Bytes{0}),
         {{I, "Failing: Not enough data remaining. "}, {I, "Failing: Could not read table. "}}},
        {"DC table 0 twice in one segment", withTables(table(0x00, {1}, {0}) + table(0x10, {1}, {0}) + table(0x00, {1}, {0})),
         {{I, "Failing: Duplicate table class/destination. TableClass=0 TableDestination=0 Stream="},
          {I, "Failing: Could not read table. "},
          {I, "Failing: Could not parse segment. "}}},
        {"AC table 1 defined, then again without codes, in one segment",
         withTables(table(0x00, {1}, {0}) + table(0x10, {1}, {0}) + table(0x11, {1}, {0}) + table(0x11, {}, {})),
         {{I, "Failing: Duplicate table class/destination. TableClass=1 TableDestination=1 Stream="}}},
        // A table without codes leaves its destination undefined.
        {"DC table 0 defined again without codes",
         [] {
             TinyJpeg j;
             j.tables = j.tables + segment(0xC4, table(0x00, {}, {}));
             return j.bytes();
         },
         {{I, "Failing: DC table not found in DHT. DcTableId=0"}}},
    };
    expectLines(cases);
}

TEST(JpegAssemblerLog, TablesDefinedAgainOutsideTheirSegmentOrAfterNoCodes)
{
    // What a duplicate is not: the image assembles and no line says so.
    const Bytes dc = table(0x00, {1}, {0x00});
    const Bytes ac = table(0x10, {1}, {0x00});
    const struct
    {
        const char* what;
        Bytes tables;
    } cases[] = {
        {"each table again in a later segment", segment(0xC4, dc + ac) + segment(0xC4, dc + ac)},
        {"a table without codes, then with codes, in one segment", segment(0xC4, table(0x00, {}, {}) + dc + ac)},
        {"one destination in both classes", segment(0xC4, dc + ac)},
    };
    for (const auto& c : cases) {
        TinyJpeg j;
        j.tables = c.tables;
        const Assembly result = assemble(j.bytes(), true);
        EXPECT_TRUE(result.assembled) << c.what;
        for (const auto& [level, text] : result.lines)
            EXPECT_EQ(text.find("Duplicate"), std::string::npos) << c.what << ": " << text;
    }
}

/// Bits ("0" and "1") packed MSB first, the last byte filled with 1-bits, FF followed by 00.
Bytes entropyCoded(const std::string& bits)
{
    Bytes out;
    for (size_t at = 0; at < bits.size(); at += 8) {
        std::string byte = bits.substr(at, 8);
        byte.resize(8, '1');
        out.push_back(uint8_t(std::stoul(byte, nullptr, 2)));
        if (out.back() == 0xFF)
            out.push_back(0x00);
    }
    return out;
}

TEST(JpegAssemblerLog, SixteenOneBitsAreNoCode)
{
    // An AC table whose codes fill the code space up to 1111111111111110, the last 16-bit code:
    // only the sixteen one-bits are no code. Blocks are the DC code 0 and one AC code.
    const Bytes counts(16, 1);
    const Bytes symbols(16, 0x00);
    TinyJpeg j;
    j.tables = segment(0xC4, table(0x00, {1}, {0x00}) + table(0x10, counts, symbols));
    const std::string lastCode = "1111111111111110";
    const std::string ones = "1111111111111111";

    j.data = entropyCoded("0" + lastCode + "0" + lastCode + "0" + lastCode + "0" + lastCode);
    EXPECT_TRUE(assemble(j.bytes(), false).assembled) << "the last 16-bit code is a code";

    // The ones leave the code tree at their last bit, where the 15 ones before it have only a
    // 0 branch: the decoder says so in a trace line. No line is written for each code that
    // fails, so a long scan of foreign data writes only what its MCUs and gap search write.
    j.data = entropyCoded("0" + ones + "0" + ones + "0" + ones + "0" + ones);
    expectLines({{"sixteen one-bits, verbose",
                  [&] { return j.bytes(); },
                  {{T, "Failing: Cycle in table. Stream="},
                   {T, "Failing: Could not read next value. "},
                   {T, "Failing: Could not parse component. "}},
                  true}});
    for (const bool verbose : {false, true})
        for (const auto& [level, text] : assemble(j.bytes(), verbose).lines)
            EXPECT_EQ(text.rfind("Failing: No match. ", 0), std::string::npos) << text;
}

}  // namespace KxJpegAssemblerLogTest
