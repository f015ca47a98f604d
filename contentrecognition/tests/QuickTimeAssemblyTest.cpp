// The QuickTime/MP4 analyzer on small built files: candidates on the allocation grid, the head
// list and its look-ahead, brands, the gap lengths the search tries, and hostile inputs.

#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/QuickTime/DefragContentHandlerQuickTime.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleAnalyzer.h"

#include "QuickTimeAtoms.h"
#include "QuickTimeTracks.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace KxQuickTimeAssemblyTest
{

using namespace KxQuickTimeTest;
// Unity builds join the test files: the byte type is taken from the atom builders explicitly.
using Bytes = KxQuickTimeTest::Bytes;
using ContentRecognition::AllocationGeometry;
using ContentRecognition::DefragContentAnalyzer;
using ContentRecognition::DefragHandlerSlots;
using ContentRecognition::DefragManager;
using ContentRecognition::FileLayoutSection;
using ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime;
using ContentRecognition::QuickTime::DefragContentHandlerQuickTime;
using ContentRecognition::QuickTime::GapLengthCandidates;

// Stands for "nothing" in two places: findNextHeader without a hit, and a head list that recorded
// no mdat position.
constexpr uint64_t kNone = ~uint64_t(0);
constexpr uint64_t kSpan = uint64_t(1) << 37;

void place(Bytes& image, uint64_t at, const Bytes& bytes)
{
    if (image.size() < at + bytes.size())
        image.resize(at + bytes.size());
    std::memcpy(image.data() + at, bytes.data(), bytes.size());
}

// An atom starts with a four-byte size and then its type, so a key at 4100 means a header at 4096;
// only headers on the grid of the allocation units count.
TEST(QuickTimeHandler, CandidatesStartOnTheAllocationGrid)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<uint64_t, const char*>> keys;  ///< type fields at offset
        AllocationGeometry geometry;
        // The range is half open and bounds the header's start alone: 4096 to 4097 finds the
        // header at 4096 although its key lies behind the end, while 4096 to 4096 finds nothing.
        uint64_t from, to, expected;
    };
    const AllocationGeometry grid4k{0, 1 << 24, 4096, 0};
    // Units are counted from 0x7E00 here. The moov header at 0x8000 would be on a grid counted
    // from 0, but it is only 0x200 behind this origin, so the ftyp header one unit on, at 0x7E00 +
    // 8192, is expected.
    const AllocationGeometry grid8kAt7E00{0, 1 << 24, 8192, 0x7E00};
    const std::vector<Case> cases = {
        {"off the grid only", {{100, "mdat"}, {4096 + 5, "moov"}}, grid4k, 0, 1 << 23, kNone},
        {"the smaller offset wins, whatever the key", {{3 * 4096 + 4, "mdat"}, {4096 + 4, "moov"}}, grid4k, 0, 1 << 23, 4096},
        {"ftyp", {{8192 + 4, "ftyp"}}, grid4k, 0, 1 << 23, 8192},
        {"unregistered key", {{4096 + 4, "free"}}, grid4k, 0, 1 << 23, kNone},
        {"from = to", {{4096 + 4, "mdat"}}, grid4k, 4096, 4096, kNone},
        {"candidate at from", {{4096 + 4, "mdat"}}, grid4k, 4096, 4097, 4096},
        {"beyond the first window", {{(5 << 20) + 4, "moov"}}, grid4k, 0, 1 << 23, 5 << 20},
        {"grid of the volume", {{0x7E00 + 8192 + 4, "ftyp"}, {0x8000 + 4, "moov"}}, grid8kAt7E00, 0, 1 << 23, 0x7E00 + 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filler byte is the letter U, which occurs in none of the keys.
        Bytes image(1 << 23, 0x55);
        for (const auto& [at, key] : c.keys)
            place(image, at, text(key));
        KxCarveTest::TestView view(image);
        DefragHandlerSlots none;
        DefragManager manager(&view, {c.geometry}, none);
        DefragContentHandlerQuickTime handler(&manager);
        EXPECT_EQ(handler.findNextHeader(view, c.from, c.to), c.expected);
    }
}

/// ftyp (brand bytes as given), moov with one non-container child, mdat, free.
Bytes smallMovie(const Bytes& ftypBody)
{
    Bytes ftyp = header(uint32_t(8 + ftypBody.size()), "ftyp");
    ftyp.insert(ftyp.end(), ftypBody.begin(), ftypBody.end());
    return cat({ftyp, atom("moov", {atom("mvhd", {zeros(100)})}), atom("mdat", {zeros(64)}), atom("free")});
}

// Runs one analyzer from offset 0 over a view made of just these bytes. The type and the length
// are read after assembleFile has run, and either pointer may be null.
uint8_t assemble(Bytes bytes, FileInf::EFileType* type = nullptr, uint64_t* length = nullptr)
{
    KxCarveTest::TestView view(std::move(bytes), 1);
    DefragContentAnalyzerQuickTime analyzer(&view, 0, kSpan, 4096);
    const uint8_t result = analyzer.assembleFile();
    if (type)
        *type = analyzer.fileTypeId();
    if (length)
        *length = analyzer.layout().logicalLength();
    return result;
}

TEST(QuickTimeAnalyzer, BrandsAndUnbrokenMovies)
{
    struct Case
    {
        const char* what;
        Bytes ftypBody;
        FileInf::EFileType expected;
    };
    // The rows fix the rule for the brand: "mp4" in the first three bytes is enough, isom, iso5
    // and avc1 count as MP4, and the others tried here are MOV. A short or absent brand changes
    // only the type; the movie is still assembled as Exact.
    const std::vector<Case> cases = {
        {"mp42", text("mp42\0\0\0\0"), FileInf::ftMP4},
        {"mp4 prefix, any fourth byte", text("mp4x"), FileInf::ftMP4},
        {"isom (ffmpeg)", cat({text("isom"), be32(512)}), FileInf::ftMP4},
        {"iso5", text("iso5"), FileInf::ftMP4},
        {"avc1", text("avc1"), FileInf::ftMP4},
        {"iso1 is not among them", text("iso1"), FileInf::ftMOV},
        {"QuickTime", text("qt  "), FileInf::ftMOV},
        {"3GP", text("3gp4"), FileInf::ftMOV},
        {"three bytes: mp4", text("mp4"), FileInf::ftMP4},
        {"two bytes", text("mp"), FileInf::ftMOV},
        {"no brand at all", {}, FileInf::ftMOV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileInf::EFileType type = FileInf::ftUnknown;
        uint64_t length = 0;
        const Bytes movie = smallMovie(c.ftypBody);
        EXPECT_EQ(assemble(movie, &type, &length), DefragContentAnalyzer::Exact);
        EXPECT_EQ(type, c.expected);
        // The whole movie is claimed, with the trailing free atom: for "mp4x" that is 12 + 116 +
        // 72 + 8 = 208 bytes.
        EXPECT_EQ(length, movie.size());
    }
}

TEST(QuickTimeAnalyzer, HeadListsAndTheirEnds)
{
    const Bytes ftyp = atom("ftyp", {text("isom")});
    const Bytes moov = atom("moov", {atom("mvhd", {zeros(100)})});
    const Bytes mdat = atom("mdat", {zeros(64)});
    Bytes unrelated(4096, 0x33);
    struct Case
    {
        const char* what;
        Bytes bytes;
        // 2 marks a movie that assembleFile must refuse; for rows with 0 only the head list is
        // checked.
        uint8_t result;
        uint64_t candidate;  ///< the media data position the head rules record
        size_t atoms;
    };
    // In these rows an mdat joins the list when it is empty or a free atom follows it. A filled
    // one before anything else is left out and its position recorded instead: ftyp has 12 bytes
    // and moov 116, so the candidate is 128 and two atoms remain.
    const std::vector<Case> cases = {
        {"ftyp moov mdat free", cat({ftyp, moov, mdat, atom("free")}), 0, kNone, 4},
        {"mdat last before unrelated data", cat({ftyp, moov, mdat, unrelated}), 0, ftyp.size() + moov.size(), 2},
        {"mdat followed by another mdat", cat({ftyp, moov, mdat, mdat}), 0, ftyp.size() + moov.size(), 2},
        {"mdat followed by ftyp", cat({ftyp, moov, mdat, ftyp}), 0, ftyp.size() + moov.size(), 2},
        {"mdat followed by a second moov", cat({ftyp, moov, mdat, moov}), 0, ftyp.size() + moov.size(), 2},
        {"empty mdat appended as is", cat({ftyp, atom("mdat"), moov, mdat, atom("free")}), 0, kNone, 5},
        {"first atom not a top-level type", cat({atom("abcd"), ftyp}), 2, kNone, 0},
        {"first atom past the view's end", header(0x10000, "ftyp"), 2, kNone, 0},
        {"moov that does not parse", cat({ftyp, atom("moov", {header(3, "trak")}), mdat}), 2, kNone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxCarveTest::TestView view(c.bytes, 1);
        DefragContentAnalyzerQuickTime analyzer(&view, 0, kSpan, 4096);
        const auto file = analyzer.buildFileHeadFromAtoms();
        // A first atom that cannot be used gives no list at all, whereas a damaged moov still
        // gives the list up to it, here with ftyp alone.
        if (c.result == 2 && c.atoms == 0) {
            EXPECT_EQ(file, nullptr);
        } else {
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->children().size(), c.atoms);
            EXPECT_EQ(file->FCandidateMdatPositionInSource, c.candidate);
        }
        // A new analyzer, so that nothing buildFileHeadFromAtoms left in the first one enters this
        // result.
        DefragContentAnalyzerQuickTime fresh(&view, 0, kSpan, 4096);
        if (c.result == 2) {
            EXPECT_EQ(fresh.assembleFile(), DefragContentAnalyzer::Failed);
        }
    }
}

TEST(QuickTimeAnalyzer, GapLengthCandidates)
{
    auto sequence = [](const FileLayoutSection& section, uint64_t budget, uint32_t unit, size_t max) {
        GapLengthCandidates candidates(section, budget, unit);
        std::vector<uint64_t> out;
        uint64_t g = 0;
        while (out.size() < max && candidates.next(g))
            out.push_back(g);
        return out;
    };
    const FileLayoutSection open = FileLayoutSection::openEnded(0, 0, 1 << 20);
    // The first gap: 1, 2, 3 ... units, all within the budget.
    EXPECT_EQ(sequence(open, 5 * 4096 + 100, 4096, 100),
              (std::vector<uint64_t>{4096, 8192, 12288, 16384, 20480}));
    // Less room than a unit: the room itself, once; none at all: nothing.
    EXPECT_EQ(sequence(open, 1000, 4096, 100), (std::vector<uint64_t>{1000}));
    EXPECT_EQ(sequence(open, 0, 4096, 100), (std::vector<uint64_t>{}));
    // Behind a gap of 3 MiB: from it upwards to 1 MiB above, then the MiB below it, outwards.
    FileLayoutSection after = open;
    after.addGap({3 << 20, 100, 100});
    // A unit of 256 KiB makes four steps in each MiB: 3 to 3.75 MiB, then 2 to 2.75, then 4 to
    // 4.75. Only these first twelve lengths are compared.
    const std::vector<uint64_t> next = sequence(after, 64 << 20, 1 << 18, 100);
    EXPECT_EQ(std::vector<uint64_t>(next.begin(), next.begin() + 12),
              (std::vector<uint64_t>{3 << 20, (3 << 20) + (1 << 18), (3 << 20) + (2 << 18), (3 << 20) + (3 << 18),
                                     2 << 20, (2 << 20) + (1 << 18), (2 << 20) + (2 << 18), (2 << 20) + (3 << 18),
                                     4 << 20, (4 << 20) + (1 << 18), (4 << 20) + (2 << 18), (4 << 20) + (3 << 18)}));
    // One gap's search ends at 1 GiB, however large the budget.
    GapLengthCandidates huge(open, uint64_t(1) << 40, 1 << 20);
    uint64_t g = 0, count = 0, largest = 0;
    // The loop ends only when next returns false. Steps of 1 MiB up to 1 GiB make 1024 lengths,
    // though the budget of 1 TiB would allow far more.
    while (huge.next(g)) {
        ++count;
        largest = std::max(largest, g);
    }
    EXPECT_EQ(largest, GapLengthCandidates::MaximumGap);
    EXPECT_EQ(count, 1024u);
}

TEST(QuickTimeAnalyzer, HostileInputsEndQuickly)
{
    // Taken before the inputs are built, so their construction counts towards the ten seconds too.
    const auto begin = std::chrono::steady_clock::now();
    const Bytes ftyp = atom("ftyp", {text("isom")});
    const Bytes moov = atom("moov", {atom("mvhd", {zeros(100)})});
    // The four bytes in front of each "mdat" added below read as a size of 4,294,967,280, far past
    // the end of some 120,000 bytes.
    Bytes manyMdat = cat({ftyp, moov});
    // 10,000 "mdat" strings behind a movie header, none of them a valid atom.
    for (int i = 0; i < 10000; ++i)
        manyMdat.insert(manyMdat.end(), {0xFF, 0xFF, 0xFF, 0xF0, 'm', 'd', 'a', 't', 0, 1, 2, 3});
    // Video tracks that claim 20,000,000 samples each through one sample-to-chunk run: the
    // analyzer gives the movie back to carving rather than holding their entries.
    TrackParts claims = videoTrack();
    // One run gives each chunk 20,000,000 samples, and the size table holds one common size
    // instead of a list, so a few bytes claim 2 GB per track over an mdat of 8 KiB.
    claims.stsc = stsc({{1, 20000000, 1}});
    claims.stsz = stsz(100, {}, 20000000);
    const Bytes claiming = cat({ftyp, atom("moov", {atom("mvhd", {zeros(100)}), trak(claims), trak(claims)}),
                                atom("mdat", {zeros(0x2000)})});
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // A size below 8 cannot cover the header, but 0 and 1 are special values: 1 announces a 64-bit
    // size behind the type. After the 12 bytes of ftyp, a size of 2^64 - 8 wraps the end of the
    // atom to 4, in front of its start. In the last row 12 bytes remain for a header that needs
    // 16.
    const std::vector<Case> cases = {
        {"tracks claiming 20,000,000 samples each", claiming},
        {"top-level size 0", cat({ftyp, header(0, "moov"), zeros(64)})},
        {"top-level size 7", cat({ftyp, header(7, "moov"), zeros(64)})},
        {"top-level size 2^64 - 8", cat({ftyp, header(1, "mdat"), be64(~uint64_t(7)), zeros(64)})},
        {"mdat with size 2^64 - 8 first", cat({header(1, "mdat"), be64(~uint64_t(7)), zeros(64)})},
        {"10,000 mdat strings", manyMdat},
        {"moov ending 3 bytes before the view's end", cat({ftyp, moov, zeros(3)})},
        {"64-bit header cut by the view's end", cat({ftyp, moov, header(1, "free"), zeros(4)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(assemble(c.bytes), DefragContentAnalyzer::Failed);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

}  // namespace KxQuickTimeAssemblyTest
