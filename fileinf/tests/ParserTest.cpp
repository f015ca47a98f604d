/*
 * Checks the parser base class through a scripted subclass: how its window over a view is sized,
 * read and searched, and how run drives a parse. Each test builds a view of known bytes and a
 * parser over part of it, so offsets given to the parser are relative to its start while the view
 * keeps its own. For run, the test supplies the body of doParse and then inspects the returned
 * result, the fields left on the parser and a trace of the calls. The last tests cover the text
 * that the parser and its file types produce in logs.
 */
#include "FileInf/Parser.h"

#include "MemoryView.h"

#include "Log/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::MemoryView;

// A parser whose doParse runs whatever the test gives it.
class ScriptedParser final : public Parser
{
public:
    using Parser::Parser;
    using Parser::endOfFillRun;

    // Gets the parser itself, so a test can set results or read data from inside doParse; by
    // default the parse succeeds and sets nothing.
    std::function<EParseResult(ScriptedParser&)> FBody = [](ScriptedParser&) { return ParseComplete; };
    std::function<void()> FOnReset = [] {};
    // Grows across runs, since reset does not empty it; a test that runs twice clears it in
    // between.
    std::string FTrace;
    // Stands for the state a derived parser adds, which its own reset has to clear.
    int FOwnField = 0;

protected:
    EParseResult doParse() override
    {
        // Written before the body runs, so the trace holds the type and size that run handed over,
        // not those the body sets.
        FTrace += "parse(" + std::to_string(FFileType) + "," + std::to_string(FFileSize) + ")";
        return FBody(*this);
    }
    void reset() override
    {
        // Traced before the hook, which may throw.
        FTrace += "reset;";
        FOwnField = 0;
        FOnReset();
    }
};

// The factor 7 is odd, so 256 consecutive bytes are all different and a read at a slightly wrong
// offset shows up. The pattern repeats every 256 bytes: offsets 0 and 256 both hold 1.
std::vector<uint8_t> counting(std::size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

TEST(Parser, EndIsLoweredToTheViewAndRoundedUpToBlocks)
{
    MemoryView view(counting(20 * 512));
    ScriptedParser whole(&view, 0, ~uint64_t(0));
    EXPECT_EQ(whole.endOffset(), 10240u);
    EXPECT_EQ(whole.blockCount(), 20u);

    // The end offset stays exact and only the block count is rounded: 5000 / 512 is 9.8, giving 10
    // blocks.
    ScriptedParser part(&view, 0, 5000);
    EXPECT_EQ(part.endOffset(), 5000u);
    EXPECT_EQ(part.blockCount(), 10u);

    // Blocks are counted from the parser's own start, so they need not line up with those of the
    // view.
    ScriptedParser shifted(&view, 1000, ~uint64_t(0));
    EXPECT_EQ(shifted.blockCount(), 19u);  // 9240 bytes
    EXPECT_EQ(shifted.getDataOrThrow(0, 1)[0], view.FBytes[1000]);
}

// A parser over the tail of a view sees its rounded-up last block padded with zeros, and
// nothing beyond its own size.
TEST(Parser, ReadsPastTheDataArePaddedInsideTheLastBlockOnly)
{
    MemoryView view(counting(1024));  // two blocks of 512
    // 924 bytes of data make two blocks, so the size is 1024 and parser offsets 924 to 1023 are
    // padding.
    ScriptedParser parser(&view, 100, 1024);
    ASSERT_EQ(parser.blockCount(), 2u);
    ASSERT_EQ(parser.size(), 1024u);

    // Crosses the end of the data: 24 bytes come from view offsets 1000 to 1023, the other 76 are
    // padding.
    const uint8_t* tail = parser.getData(900, 100);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::memcmp(tail, view.FBytes.data() + 1000, 24), 0);
    EXPECT_EQ(std::vector<uint8_t>(tail + 24, tail + 100), std::vector<uint8_t>(76, 0));

    // Lies wholly in the padding and still succeeds, ending exactly at the size of 1024.
    const uint8_t* zeros = parser.getData(1000, 24);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(zeros, zeros + 24), std::vector<uint8_t>(24, 0));

    // One byte past the last block refuses the whole request; it is not shortened.
    EXPECT_EQ(parser.getData(1000, 25), nullptr);
    EXPECT_THROW(parser.getDataOrThrow(1000, 25), Utils::DataAccessError);

    // A parser over the head of a larger view does not read its neighbour's bytes past its
    // own last block.
    MemoryView large(counting(4096));
    // 600 bytes round up to two blocks, so reads may go up to 1024. The request count shows that
    // the refused read never reaches the view.
    ScriptedParser head(&large, 0, 600);
    const int requestsBefore = large.FRequests;
    EXPECT_NE(head.getData(1000, 24), nullptr);
    EXPECT_EQ(head.getData(1000, 25), nullptr);
    EXPECT_EQ(large.FRequests, requestsBefore + 1);
}

TEST(Parser, RunStartsFromResetAndReportsWhatDoParseFound)
{
    MemoryView view(counting(1024));
    ScriptedParser parser(&view, 0, ~uint64_t(0));
    parser.FBody = [](ScriptedParser& p) {
        p.FOwnField = 5;
        p.FFileType = ftExifJPEG;
        p.FFileSize = 900;
        return ParseIncomplete;
    };
    EXPECT_EQ(parser.run(ParseFileSize | ParseFileType), ParseIncomplete);
    // 265 is the number of ftNotDetermined: type and size are at their initial values when doParse
    // starts.
    EXPECT_EQ(parser.FTrace, "reset;parse(265,0)");
    EXPECT_EQ(parser.FFileType, ftExifJPEG);
    EXPECT_EQ(parser.FFileSize, 900u);
    EXPECT_EQ(parser.FOwnField, 5);

    // A second run starts over: results cleared before reset and doParse see them.
    parser.FTrace.clear();
    // Sets nothing, so a type or size left over from the first run would show in the checks below.
    parser.FBody = [](ScriptedParser&) { return ParseComplete; };
    EXPECT_EQ(parser.run(ParseDetails), ParseComplete);
    EXPECT_EQ(parser.FTrace, "reset;parse(265,0)");
    EXPECT_EQ(parser.FFileType, ftNotDetermined);
    EXPECT_EQ(parser.FFileSize, 0u);
    EXPECT_EQ(parser.FOwnField, 0);
}

TEST(Parser, ModesSelectWhatTheParserWants)
{
    struct Case
    {
        uint32_t FMode;
        bool FDetails, FType, FSize;
    };
    // The modes are bit sets: 1 for details, 2 for type, 4 for size. Thus 6 wants type and size
    // but no details.
    const Case cases[] = {
        {0, false, false, false}, {1, true, false, false}, {2, false, true, false},
        {3, true, true, false},   {4, false, false, true}, {6, false, true, true},
        {7, true, true, true},
    };
    MemoryView view(counting(512));
    for (const Case& c : cases)
    {
        ScriptedParser parser(&view, 0, ~uint64_t(0));
        (void)parser.run(static_cast<EParseFlags>(c.FMode));
        // The flags outlive run, so the want methods still answer for the last mode.
        EXPECT_EQ(parser.FParseFlags, c.FMode);
        EXPECT_EQ(parser.wantDetails(), c.FDetails) << c.FMode;
        EXPECT_EQ(parser.wantFileType(), c.FType) << c.FMode;
        EXPECT_EQ(parser.wantFileSize(), c.FSize) << c.FMode;
    }
}

// Any exception that leaves doParse is a failed parse; what doParse had settled stays.
TEST(Parser, ExceptionsInDoParseFail)
{
    // The view has 1024 bytes: 1000 + 100 and 1020 + 8 both run past it. The thrown int is no
    // std::exception, so run has to catch every type.
    const std::pair<const char*, std::function<void(ScriptedParser&)>> throwers[] = {
        {"missing bytes", [](ScriptedParser& p) { p.getDataOrThrow(1000, 100); }},
        {"record past end", [](ScriptedParser& p) { (void)p.readOrThrow<uint64_t>(1020); }},
        {"out of memory", [](ScriptedParser&) { throw std::bad_alloc(); }},
        {"anything", [](ScriptedParser&) { throw 7; }},
    };
    MemoryView view(counting(1024));
    for (const auto& [what, thrower] : throwers)
    {
        SCOPED_TRACE(what);
        ScriptedParser undecided(&view, 0, ~uint64_t(0));
        undecided.FBody = [&](ScriptedParser& p) {
            thrower(p);
            return ParseComplete;
        };
        EXPECT_EQ(undecided.run(ParseFileSize), ParseFailed);
        EXPECT_EQ(undecided.FFileType, ftNotDetermined);

        ScriptedParser decided(&view, 0, ~uint64_t(0));
        // Settles type and size before throwing; run must leave them in place although it reports
        // failure.
        decided.FBody = [&](ScriptedParser& p) {
            p.FFileType = ftMP3;
            p.FFileSize = 417;
            thrower(p);
            return ParseComplete;
        };
        EXPECT_EQ(decided.run(ParseFileSize), ParseFailed);
        EXPECT_EQ(decided.FFileType, ftMP3);
        EXPECT_EQ(decided.FFileSize, 417u);
    }
}

// An exception from reset passes through run to the caller, unlike one from doParse.
TEST(Parser, ExceptionFromResetIsNotCaught)
{
    MemoryView view(counting(512));
    ScriptedParser parser(&view, 0, ~uint64_t(0));
    parser.FOnReset = [] { throw std::runtime_error("reset failed"); };
    EXPECT_THROW((void)parser.run(ParseFileSize), std::runtime_error);
}

TEST(Parser, DataAccessErrorNamesTheFailedRequest)
{
    MemoryView view(counting(1024));
    ScriptedParser parser(&view, 100, ~uint64_t(0));
    try
    {
        parser.getDataOrThrow(2000, 33);
        FAIL() << "no exception";
    }
    catch (const Utils::DataAccessError& error)
    {
        // The same place is 2100 in the view, whose offsets the error does not use.
        EXPECT_EQ(error.offset, 2000u);  // in the parser's own coordinates
        EXPECT_EQ(error.length, 33u);
    }
}

TEST(Parser, ScanForInTheParsersCoordinates)
{
    std::vector<uint8_t> bytes(2048, 0);
    std::memcpy(bytes.data() + 1500, "MARK", 4);
    MemoryView view(bytes);
    ScriptedParser parser(&view, 1000, ~uint64_t(0));
    const uint8_t mark[] = {'M', 'A', 'R', 'K'};
    // View offset 1500 less the start of 1000; a pattern that is not found gives the largest
    // 64-bit value.
    EXPECT_EQ(parser.scanFor(mark, 4, 0, ~uint64_t(0)), 500u);
    const uint8_t none[] = {'N', 'O', 'N', 'E'};
    EXPECT_EQ(parser.scanFor(none, 4, 0, ~uint64_t(0)), ~uint64_t(0));
}

// Runs of 0xFF across several segments of a window that starts mid-segment, ending at another
// byte, at an unreadable one, or at the window's end.
TEST(Parser, EndOfFillRun)
{
    std::vector<uint8_t> bytes(3 * 4096 + 100, 0);
    // In the parser's coordinates the run covers 10 to 7999, so its end, the first other byte, is
    // 8000.
    std::fill(bytes.begin() + 1010, bytes.begin() + 9000, 0xFF);
    MemoryView view(bytes);
    ScriptedParser parser(&view, 1000, ~uint64_t(0));
    EXPECT_EQ(parser.endOfFillRun(10), 8000u);
    EXPECT_EQ(parser.endOfFillRun(0), 0u);      // not a fill byte
    EXPECT_EQ(parser.endOfFillRun(7999), 8000u);
    // View offset 5000 is parser offset 4000. The result must be exact to the byte, and a search
    // starting just behind it goes on to 8000.
    view.makeUnreadable(5000, 5001);
    EXPECT_EQ(parser.endOfFillRun(10), 4000u);  // only the unreadable byte ends the run
    EXPECT_EQ(parser.endOfFillRun(4001), 8000u);

    MemoryView erased(std::vector<uint8_t>(3 * 4096, 0xFF));
    ScriptedParser tail(&erased, 512, ~uint64_t(0));  // whole blocks: no zero padding
    EXPECT_EQ(tail.endOfFillRun(5), tail.size());
    // A start beyond the end comes back unchanged, as does one on a byte that is not 0xFF.
    EXPECT_EQ(tail.endOfFillRun(tail.size() + 7), tail.size() + 7);
}

}  // namespace

namespace
{

using namespace FileInf;
using KxTest::MemoryView;

std::string describeText(const FileInf::Parser& parser)
{
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    Log::describeObject(parser, describer);
    return out.str();
}

TEST(Parser, DescriptionShowsTheWindowAndTheResults)
{
    MemoryView view(counting(20 * 512));
    // Moves the view to 1048576, so the absolute position of the parser is 1048576 + 700 =
    // 1049276.
    view.FBase = 1 << 20;
    // 4300 bytes make 9 blocks of its own, while the begin and end blocks are counted in the view:
    // 700 / 512 is 1 and 5000 / 512 is 9, both rounded down.
    ScriptedParser parser(&view, 700, 5000);  // starts and ends mid-block
    parser.FBody = [](ScriptedParser& p) {
        p.FFileType = ftPNG;
        p.FFileSize = 1234;
        return ParseComplete;
    };
    (void)parser.run(ParseFileSize | ParseFileType);
    const std::string text = describeText(parser);
    for (const char* expected :
         {"BlockSize=512", "BlockCount=9", "SegmentLength=4096",
          "View=[MemoryView: BlockSize=512 BlockCount=20 SegmentLength=4096]",
          "Offset=700", "EndOffset=5000", "BeginBlock=1", "EndBlock=9",
          "AbsolutePosition=1049276", "FileSize=1234", "FileType=10", "ParseFlags=6"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
}

TEST(Parser, LogLinesShowFileTypesAsNumbers)
{
    Log::ObjectLogLine line("test", "ParserTest.cpp", 1, Log::llTrace);
    // Covers both ways to log a type, as a named value and on its own; neither may print as a name
    // or a character.
    line << Log::kv("Type", ftCR2) << ftNotDetermined;
    EXPECT_EQ(line.message(), "Type=26 265");
}

}  // namespace
