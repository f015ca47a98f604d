// The moving scan view and its search-key memo.

#include "ContentAnalyzerScanView.h"
#include "SearchKeyMemo.h"

#include "TestView.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using namespace KxCarveTest;
using ContentRecognition::ContentAnalyzerScanView;
using ContentRecognition::SearchKeyMemo;

constexpr uint64_t NotFound = Utils::DataView::NotFound;

TEST(ScanView, MovesAndClones)
{
    std::vector<uint8_t> bytes(16 * kBlock);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    TestView device(bytes);
    SearchKeyMemo memo;
    ContentAnalyzerScanView view(&device, 0, 16 * kBlock, &memo);

    view.moveTo(3 * kBlock + 5);
    EXPECT_EQ(view.blockCount(), 13u);
    EXPECT_EQ(view.getData(0, 1)[0], bytes[3 * kBlock + 5]);
    const auto copy = view.clone();
    view.moveTo(9 * kBlock);
    EXPECT_EQ(copy->beginOffset(), 3u * kBlock + 5);
    EXPECT_EQ(copy->getData(0, 1)[0], bytes[3 * kBlock + 5]);

    // Anywhere in the last block the view holds one block, and offset 0 is the probe.
    for (uint64_t p : {15 * kBlock, 15 * kBlock + 1, 16 * kBlock - 1}) {
        view.moveTo(p);
        EXPECT_EQ(view.blockCount(), 1u) << p;
        EXPECT_EQ(view.getData(0, 1)[0], bytes[p]) << p;
    }

    // Searches answer offsets from the probe position.
    const uint8_t pattern[] = {bytes[10 * kBlock], bytes[10 * kBlock + 1], bytes[10 * kBlock + 2]};
    view.moveTo(9 * kBlock);
    const uint64_t found = view.scanFor(pattern, 3, 0, NotFound);
    EXPECT_EQ(found, device.scanFor(pattern, 3, 9 * kBlock, NotFound) - 9 * kBlock);
    EXPECT_EQ(view.scanFor(pattern, 3, 5, 5), NotFound);
    EXPECT_EQ(view.scanFor(pattern, 3, 6, 5), NotFound);
}

// The memo's answers equal the plain search for runs of queries like the recognizers' (from a
// growing position towards a far end), and for arbitrary ones.
TEST(SearchKeyMemo, AnswersEqualThePlainSearch)
{
    std::mt19937 random(104);
    std::vector<uint8_t> bytes(1 << 20);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random() % 8);  // a small alphabet: keys occur often
    TestView device(bytes, 512, 4096);
    const std::vector<std::vector<uint8_t>> keys = {
        {1, 2, 3}, {7, 7}, {0, 1, 2, 3, 4, 5}, {5}, std::vector<uint8_t>(17, 3)};

    for (bool runs : {true, false}) {
        SearchKeyMemo memo;
        uint64_t position = 0;
        for (int i = 0; i < 4000; ++i) {
            const auto& key = keys[random() % keys.size()];
            uint64_t begin, end;
            if (runs) {
                position += random() % 700;
                begin = position % bytes.size();
                end = random() % 4 == 0 ? NotFound : begin + random() % 60000;
            } else {
                begin = random() % bytes.size();
                end = begin + random() % 9000;
                if (random() % 5 == 0)
                    std::swap(begin, end);
            }
            const uint64_t expected =
                device.searchBytes(key.data(), static_cast<uint32_t>(key.size()), begin, end);
            ASSERT_EQ(memo.scanFor(device, key.data(), static_cast<uint32_t>(key.size()), begin, end),
                      expected)
                << "query " << i << " [" << begin << "," << end << ") runs " << runs;
        }
    }
}

// Candidates that keep searching for a key that is absent read the data about once.
TEST(SearchKeyMemo, SuccessiveCandidatesReadEachByteAboutOnce)
{
    TestView device(std::vector<uint8_t>(4 << 20, 0x11));
    SearchKeyMemo memo;
    const uint8_t key[] = {0xFF, 0xD9};
    for (uint64_t candidate = 0; candidate < (2 << 20); candidate += 4096)
        EXPECT_EQ(memo.scanFor(device, key, 2, candidate, candidate + (1 << 20)), NotFound);
    EXPECT_LT(device.FBytesRead, uint64_t(4) << 20);
}

}  // namespace
