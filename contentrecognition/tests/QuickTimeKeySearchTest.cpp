// The QuickTime analyzer's search for atom keys behind the media data: read once for all keys
// when the source has no search index, answered key by key from the index when it has one.
// Both must give the first key start a plain look at every position gives, also for keys across
// a segment border, across a 4 MiB search window's border and at the view's end.

#include "ContentRecognition/QuickTime/DefragContentHandlerQuickTime.h"
#include "FileInf/QTAtomTypes.h"
#include "Utils/DataViewSearchDb.h"

#include "TestView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

namespace KxQuickTimeKeySearchTest
{

using ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime;
using FileInf::QTAtomTypes::fourCC;

constexpr uint64_t kNone = ~uint64_t(0);

TEST(QuickTimeKeySearch, FirstKeyWithAndWithoutTheIndex)
{
    constexpr uint64_t window = uint64_t(4) << 20;
    constexpr uint64_t size = 2 * window + 0x3000;
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(33);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    const auto plant = [&](uint64_t at, const char* key) { std::memcpy(bytes.data() + at, key, 4); };
    plant(0x1000 - 2, "moov");      // across a segment border
    plant(0x5001, "ftyp");
    plant(0x9000 - 1, "mdat");      // across a segment border
    plant(0x20000 - 3, "mdat");
    plant(window - 2, "ftyp");      // across the first window's end
    plant(window + 0x800, "moov");
    plant(window + 0x1000 - 3, "moov");
    plant(2 * window - 1, "mdat");  // across the second window's end
    plant(size - 4, "moov");        // ends with the view
    std::memcpy(bytes.data() + size - 3, "mda", 3);

    const std::initializer_list<uint32_t> keySets[] = {
        {fourCC("moov"), fourCC("ftyp")}, {fourCC("mdat")}, {fourCC("ftyp"), fourCC("moov")}};
    const uint64_t froms[] = {0, 0x1000 - 2, 0x1000 - 1, 0x5002, window - 3, window - 1, window + 0x801, 2 * window - 2, size - 4};
    const uint64_t tos[] = {0x1000 + 1, 0x1000 + 2, 0x9000 + 3, window + 2, window + 0x1000, 2 * window + 3, size};

    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with the index" : "without an index");
        KxCarveTest::TestView view(bytes, 512, 0x1000);
        if (indexed) {
            view.setSearchDb(std::make_shared<Utils::DataViewSearchDb>());
            for (const char* key : {"mdat", "moov", "ftyp", "pnot", "wide"})
                view.getSearchDb()->registerPattern(reinterpret_cast<const uint8_t*>(key), 4);
        }
        DefragContentAnalyzerQuickTime analyzer(&view, 0, uint64_t(1) << 37, 0x1000);
        for (const auto& keys : keySets) {
            // Every start of a key, looked at position by position.
            std::vector<uint64_t> starts;
            for (uint64_t at = 0; at + 4 <= size; ++at) {
                for (const uint32_t key : keys) {
                    const uint8_t k[4] = {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
                    if (std::memcmp(bytes.data() + at, k, 4) == 0)
                        starts.push_back(at);
                }
            }
            for (const uint64_t from : froms) {
                for (const uint64_t to : tos) {
                    uint64_t expected = kNone;
                    for (const uint64_t at : starts) {
                        if (at >= from && at + 4 <= to) {
                            expected = at;
                            break;
                        }
                    }
                    EXPECT_EQ(analyzer.scanForAnyKey(keys, from, to), expected)
                        << std::hex << "keys " << keys.size() << " from " << from << " to " << to;
                }
            }
        }
    }
}

}  // namespace KxQuickTimeKeySearchTest
