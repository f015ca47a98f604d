#include "Utils/DataViewSearchDb.h"

#include "Log/ELogLevel.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"
#include "Utils/SubsetDataView.h"

#include "KxTest/LogCapture.h"
#include "MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

using KxViewTest::MemoryDataView;
using KxViewTest::naiveSearch;
using Utils::DataView;
using Utils::DataViewSearchDb;

namespace
{
constexpr uint64_t AllOnes = ~uint64_t(0);
constexpr uint32_t MiB = 1 << 20;
constexpr uint32_t Step = DataViewSearchDb::ScanStep;

/// A view like the device cache's: 1 MiB segments and spans of up to 1 MiB across one
/// segment boundary, so a whole scan step with its overlap is served at any step start.
std::unique_ptr<MemoryDataView> deviceView(std::vector<uint8_t> bytes)
{
    auto view = std::make_unique<MemoryDataView>(std::move(bytes), 512, MiB);
    view->FJoinsSegments = true;
    return view;
}

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

void plant(std::vector<uint8_t>& bytes, uint64_t at, const std::vector<uint8_t>& pattern)
{
    std::copy(pattern.begin(), pattern.end(), bytes.begin() + at);
}

std::shared_ptr<DataViewSearchDb> attach(DataView& view)
{
    auto db = std::make_shared<DataViewSearchDb>();
    view.setSearchDb(db);
    return db;
}
}  // namespace

TEST(DataViewSearchDb, RegisteringPatterns)
{
    DataViewSearchDb db;
    const auto moov = text("moov"), mdat = text("mdat"), ab = text("ab");
    EXPECT_EQ(db.registerPattern(ab.data(), 2), -1);
    EXPECT_EQ(db.registerPattern(moov.data(), 4), 0);
    EXPECT_EQ(db.registerPattern(moov.data(), 4), 0);
    EXPECT_EQ(db.registerPattern(mdat.data(), 4), 1);
    EXPECT_EQ(db.findPattern(mdat.data(), 4), 1);
    EXPECT_EQ(db.findPattern(moov.data(), 3), -1);  // a prefix of a pattern is no pattern
    EXPECT_EQ(db.findPattern(ab.data(), 2), -1);
    const auto longer = text("moovx");
    EXPECT_EQ(db.findPattern(longer.data(), 5), -1);
    EXPECT_EQ(db.registerPattern(longer.data(), 5), 2);
    EXPECT_EQ(db.findPattern(moov.data(), 4), 0);  // still found after the trie is rebuilt
    EXPECT_EQ(db.maxPatternSize(), 5u);
    EXPECT_EQ(db.patterns().size(), 3u);
}

TEST(DataViewSearchDb, EdgeCasesAgainstThePlainSearch)
{
    std::vector<uint8_t> bytes(2 * MiB, 0);
    const auto key = text("KXpt");
    plant(bytes, Step - 1, key);  // starts in the last byte of the first step
    auto view = deviceView(bytes);
    auto db = attach(*view);
    ASSERT_EQ(db->registerPattern(key.data(), 4), 0);
    EXPECT_EQ(view->scanFor(key.data(), 4, 0, MiB), Step - 1u);
    EXPECT_EQ(view->scanFor(key.data(), 4, Step, MiB), AllOnes);
    EXPECT_EQ(view->scanFor(key.data(), 4, 0, Step + 2), AllOnes);  // ends one byte late
    EXPECT_EQ(view->scanFor(key.data(), 4, 0, Step + 3), Step - 1u);

    // Occurrences at 150 and 300: the first that ends in time, or none.
    plant(bytes, 150, key);
    plant(bytes, 300, key);
    auto small = deviceView(bytes);
    auto smallDb = attach(*small);
    smallDb->registerPattern(key.data(), 4);
    EXPECT_EQ(small->scanFor(key.data(), 4, 100, 200), 150u);
    EXPECT_EQ(small->scanFor(key.data(), 4, 100, 152), AllOnes);
    EXPECT_EQ(small->scanFor(key.data(), 4, 151, 200), AllOnes);
    EXPECT_EQ(small->scanFor(key.data(), 4, 151, 304), 300u);
    EXPECT_EQ(small->scanFor(key.data(), 4, 151, AllOnes), 300u);
    EXPECT_EQ(small->scanFor(key.data(), 4, 400, 300), AllOnes);  // begin above end

    // Below the minimum length: the plain search, the same answer.
    const uint8_t two[] = {'p', 't'};
    EXPECT_EQ(smallDb->registerPattern(two, 2), -1);
    EXPECT_EQ(small->scanFor(two, 2, 0, AllOnes), small->searchBytes(two, 2, 0, AllOnes));
    EXPECT_EQ(small->scanFor(two, 2, 0, AllOnes), 152u);
}

TEST(DataViewSearchDb, UnregisteredPatternsWarnOncePerSearch)
{
    std::vector<uint8_t> bytes(MiB, 0);
    const std::vector<uint8_t> key = {0xFF, 0xD8, 0xFF, 'A'};
    plant(bytes, 4000, key);
    auto view = deviceView(bytes);
    auto db = attach(*view);
    const auto other = text("other");
    db->registerPattern(other.data(), uint32_t(other.size()));

    KxLogTest::ScopedCapture capture;
    EXPECT_EQ(view->scanFor(key.data(), 4, 0, AllOnes), 4000u);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0]->level(), Log::llWarning);
    const std::string message = capture.lastMessage();
    EXPECT_NE(message.find("Scan for unregistered pattern:"), std::string::npos) << message;
    EXPECT_NE(message.find("xFF"), std::string::npos) << message;
    EXPECT_NE(message.find("xD8"), std::string::npos) << message;
    EXPECT_NE(message.find("Begin=0"), std::string::npos) << message;
    EXPECT_NE(message.find("ffffffffffffffff"), std::string::npos) << message;
    EXPECT_EQ(view->scanFor(key.data(), 4, 4001, AllOnes), AllOnes);
    EXPECT_EQ(capture.lines().size(), 2u);
}

TEST(DataViewSearchDb, AnotherViewIsReadAfresh)
{
    const auto key = text("ftyp");
    std::vector<uint8_t> first(MiB, 0), second(MiB, 0);
    plant(first, 1000, key);
    plant(second, 777777, key);
    auto a = deviceView(first), b = deviceView(second);
    auto db = attach(*a);
    db->registerPattern(key.data(), 4);
    EXPECT_EQ(a->scanFor(key.data(), 4, 0, AllOnes), 1000u);
    EXPECT_FALSE(db->patterns()[0].FoundPositions.empty());

    b->setSearchDb(db);
    EXPECT_EQ(db->view(), b.get());
    EXPECT_TRUE(db->patterns()[0].FoundPositions.empty());
    EXPECT_TRUE(db->scannedRanges().isEmpty());
    EXPECT_EQ(b->scanFor(key.data(), 4, 0, AllOnes), 777777u);
    // The first view still holds the index but no longer gets answers about the other view.
    EXPECT_EQ(a->getSearchDb(), db);
    EXPECT_EQ(a->scanFor(key.data(), 4, 0, AllOnes), 1000u);

    // Replacing or dropping the index detaches it; so does destroying the view.
    b->setSearchDb(nullptr);
    EXPECT_EQ(db->view(), nullptr);
    EXPECT_EQ(b->getSearchDb(), nullptr);
    b->setSearchDb(db);
    b.reset();
    EXPECT_EQ(db->view(), nullptr);
    EXPECT_EQ(db->scanFor(key.data(), 4, 0, AllOnes), AllOnes);
}

TEST(DataViewSearchDb, StepsAreReadOnceForAllPatterns)
{
    std::vector<uint8_t> bytes(4 * MiB, 0);
    const auto a = text("aaaX"), b = text("bbbbY");
    plant(bytes, 3 * MiB + 5, a);
    plant(bytes, 2 * MiB + 9, b);
    auto view = deviceView(bytes);
    auto db = attach(*view);
    db->registerPattern(a.data(), 4);
    db->registerPattern(b.data(), 5);
    EXPECT_EQ(view->scanFor(a.data(), 4, 0, AllOnes), 3u * MiB + 5);
    const uint64_t callsAfterFirst = view->calls();
    EXPECT_EQ(callsAfterFirst, 7u);  // steps 0 .. 6 of 512 KiB, one fetch each
    EXPECT_EQ(view->scanFor(b.data(), 5, 0, AllOnes), 2u * MiB + 9);
    EXPECT_EQ(view->scanFor(a.data(), 4, 1000, AllOnes), 3u * MiB + 5);
    EXPECT_EQ(view->calls(), callsAfterFirst);

    // A new pattern makes the steps be scanned again; the positions found stay.
    const auto c = text("ccc");
    db->registerPattern(c.data(), 3);
    EXPECT_TRUE(db->scannedRanges().isEmpty());
    EXPECT_EQ(db->patterns()[0].FoundPositions.count(3 * MiB + 5), 1u);
    EXPECT_EQ(view->scanFor(b.data(), 5, 0, AllOnes), 2u * MiB + 9);
    EXPECT_GT(view->calls(), callsAfterFirst);
}

// A step the view cannot supply is not recorded as scanned: once the view recovers (a
// transient failure, a retried read), the occurrence there is found.
TEST(DataViewSearchDb, AFailedStepIsReadAgainLater)
{
    std::vector<uint8_t> bytes(2 * MiB, 0);
    const auto key = text("RIFF");
    plant(bytes, 600000, key);
    auto view = deviceView(bytes);
    auto db = attach(*view);
    db->registerPattern(key.data(), 4);
    view->failRange(599000, 599001);  // inside step 1
    EXPECT_EQ(view->scanFor(key.data(), 4, 0, AllOnes), AllOnes);
    EXPECT_FALSE(db->scannedRanges().contains(Utils::Extent(Step, Step + 1)));
    EXPECT_TRUE(db->scannedRanges().contains(Utils::Extent(0, Step)));
    view->clearFailures();
    EXPECT_EQ(view->scanFor(key.data(), 4, 0, AllOnes), 600000u);
}

// A view that cannot serve a whole step at once (its segments are smaller) still gets the
// plain search's answers.
TEST(DataViewSearchDb, ViewsWithSmallSegmentsFallBackToThePlainSearch)
{
    std::vector<uint8_t> bytes(MiB, 0);
    const auto key = text("OggS");
    plant(bytes, 65534, key);
    MemoryDataView view(bytes, 512, 65536);
    auto db = attach(view);
    db->registerPattern(key.data(), 4);
    EXPECT_EQ(view.scanFor(key.data(), 4, 0, AllOnes), 65534u);
    EXPECT_EQ(view.scanFor(key.data(), 4, 65535, AllOnes), AllOnes);
}

// Data made of a registered pattern over and over: positions are not kept beyond the step
// limit, yet every answer is right.
TEST(DataViewSearchDb, DenseStepsCostTimeNotMemory)
{
    std::vector<uint8_t> bytes(3 * MiB);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = "abc"[i % 3];
    const auto abc = text("abc"), cab = text("cabX");
    plant(bytes, 2 * MiB + 11, cab);
    auto view = deviceView(bytes);
    auto db = attach(*view);
    db->registerPattern(abc.data(), 3);
    db->registerPattern(cab.data(), 4);
    EXPECT_EQ(view->scanFor(cab.data(), 4, 0, AllOnes), 2u * MiB + 11);
    size_t stored = 0;
    for (const auto& p : db->patterns())
        stored += p.FoundPositions.size();
    EXPECT_LE(stored, DataViewSearchDb::MaxPositionsPerStep);
    for (uint64_t begin : {uint64_t(0), uint64_t(1), uint64_t(Step - 2), uint64_t(2 * MiB + 10),
                           uint64_t(2 * MiB + 12)}) {
        EXPECT_EQ(view->scanFor(abc.data(), 3, begin, AllOnes),
                  naiveSearch(bytes, abc, begin, AllOnes)) << begin;
        EXPECT_EQ(view->scanFor(cab.data(), 4, begin, AllOnes),
                  naiveSearch(bytes, cab, begin, AllOnes)) << begin;
    }
}

TEST(DataViewSearchDb, DescribesPatternsAsText)
{
    std::vector<uint8_t> bytes(MiB, 0);
    const std::vector<uint8_t> key = {0xFF, 0xD8, 'J', 0x01};
    plant(bytes, 4096, key);
    auto view = deviceView(bytes);
    auto db = attach(*view);
    db->registerPattern(key.data(), 4);
    ASSERT_EQ(view->scanFor(key.data(), 4, 0, AllOnes), 4096u);
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    Log::describeValue(*db, describer);
    const std::string description = out.str();
    EXPECT_NE(description.find("Pattern=\\\\xFF\\\\xD8J\\\\x01"), std::string::npos) << description;
    EXPECT_NE(description.find("FoundPositions=[(list:1) 4096]"), std::string::npos)
        << description;
    EXPECT_NE(description.find("MaxPatternSize=4"), std::string::npos) << description;
}

// The index against a naive search on random data: sixteen patterns, occurrences planted
// across step boundaries, searches through windows that start mid-segment, ends at the last
// byte and all ones.
TEST(DataViewSearchDb, RandomisedAgainstNaiveSearch)
{
    std::mt19937_64 rng(99);
    // The last rounds register few enough patterns for the index's byte filter to run.
    for (int round = 0; round < 8; ++round) {
        const size_t size = 2 * MiB + std::uniform_int_distribution<size_t>(0, MiB)(rng);
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 3)(rng));
        std::vector<std::vector<uint8_t>> patterns;
        for (int p = 0; p < (round < 6 ? 16 : 6); ++p) {
            const size_t length = std::uniform_int_distribution<size_t>(3, 12)(rng);
            std::vector<uint8_t> pattern(length);
            for (auto& b : pattern)
                b = static_cast<uint8_t>(std::uniform_int_distribution<int>(4, 255)(rng));
            patterns.push_back(pattern);
            for (int copy = 0; copy < 3; ++copy) {
                const uint64_t boundary = Step * std::uniform_int_distribution<uint64_t>(
                                                     1, size / Step - 1)(rng);
                const uint64_t at = boundary - std::uniform_int_distribution<uint64_t>(
                                                   0, length)(rng);
                plant(bytes, copy == 2 ? size - length : at, pattern);
            }
        }
        MemoryDataView device(bytes, 512, MiB);
        // Odd rounds use a view that cannot serve steps across its segments: the index must
        // then still answer through the plain search.
        device.FJoinsSegments = round % 2 == 0;
        std::vector<uint8_t> all(device.bytes(), device.bytes() + device.size());
        auto db = attach(device);
        for (const auto& p : patterns)
            ASSERT_GE(db->registerPattern(p.data(), uint32_t(p.size())), 0);
        // Every occurrence of every pattern, by brute force; a query's answer is then the
        // first occurrence at or after begin, if it ends in time.
        std::vector<std::vector<uint64_t>> occurrences(patterns.size());
        for (size_t p = 0; p < patterns.size(); ++p)
            for (auto it = all.begin();
                 (it = std::search(it, all.end(), patterns[p].begin(), patterns[p].end())) !=
                 all.end();
                 ++it)
                occurrences[p].push_back(uint64_t(it - all.begin()));
        const auto expectedAnswer = [&](size_t p, uint64_t begin, uint64_t end) {
            end = std::min<uint64_t>(end, all.size());
            const auto& occ = occurrences[p];
            const auto it = std::lower_bound(occ.begin(), occ.end(), begin);
            if (begin > end || it == occ.end() || *it + patterns[p].size() > end)
                return AllOnes;
            return *it;
        };

        const uint64_t windowStart = std::uniform_int_distribution<uint64_t>(1, 4000)(rng);
        Utils::SubsetDataView window(&device, windowStart, AllOnes);
        for (int query = 0; query < 300; ++query) {
            const size_t p = size_t(query) % patterns.size();
            const auto& pattern = patterns[p];
            // Begins near occurrences make for answers close to the edges.
            uint64_t begin = std::uniform_int_distribution<uint64_t>(0, all.size())(rng);
            if (query % 4 == 1 && !occurrences[p].empty())
                {
                const uint64_t at = occurrences[p][size_t(query) % occurrences[p].size()];
                begin = at > 0 ? at - uint64_t(query % 2) : 0;
            }
            const int endKind = query % 3;
            const uint64_t end =
                endKind == 0 ? AllOnes
                : endKind == 1 ? all.size()
                               : std::uniform_int_distribution<uint64_t>(begin, all.size())(rng);
            const uint64_t expected = expectedAnswer(p, begin, end);
            ASSERT_EQ(device.scanFor(pattern.data(), uint32_t(pattern.size()), begin, end),
                      expected)
                << "round " << round << " begin " << begin << " end " << end;
            if (begin >= windowStart) {
                const uint64_t wEnd = end == AllOnes ? AllOnes : end - windowStart;
                ASSERT_EQ(window.scanFor(pattern.data(), uint32_t(pattern.size()),
                                         begin - windowStart, wEnd),
                          expected == AllOnes ? AllOnes : expected - windowStart)
                    << "window round " << round << " begin " << begin << " end " << end;
            }
        }
    }
}
