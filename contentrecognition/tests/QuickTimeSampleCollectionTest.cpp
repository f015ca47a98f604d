// The sample collection against an ordered map filled the plain way (every sample inserted in
// table order, a later one replacing the entry at its offset): random tracks whose chunks
// overlap, come out of order and hold empty samples, some failing or throwing part-way.

#include "ContentRecognition/QuickTime/SampleCollection.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"

#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace KxQuickTimeSampleCollectionTest
{

using namespace ContentRecognition::QuickTime;
using Model = std::map<uint64_t, SampleRecord>;

std::vector<SampleMap::value_type> entries(const Model& model) { return {model.begin(), model.end()}; }
std::vector<SampleMap::value_type> entries(const SampleMap& samples) { return {samples.begin(), samples.end()}; }

struct Chunk
{
    uint64_t offset;
    std::vector<uint32_t> sizes;
    uint16_t description;
};

/// A track of one sample-to-chunk entry per chunk. A fault leaves the tables short after the
/// chunks that can be read: the last run reaching past the chunk offsets, or a size table
/// short of the chunk map.
enum EFault
{
    fNone,
    fRunPastLastChunk,
    fShortSizeTable,
};

std::shared_ptr<TrackInformation> makeTrack(const std::vector<Chunk>& chunks, EFault fault)
{
    auto track = std::make_shared<TrackInformation>(nullptr, false);
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < chunks.size(); ++i) {
        track->FSampleChunkMap[uint32_t(i + 1)] = {uint32_t(chunks[i].sizes.size()), chunks[i].description};
        track->FChunkOffsets.push_back(chunks[i].offset);
        sizes.insert(sizes.end(), chunks[i].sizes.begin(), chunks[i].sizes.end());
    }
    if (fault == fRunPastLastChunk)
        track->FSampleChunkMap[uint32_t(chunks.size() + 2)] = {1, 1};
    if (fault == fShortSizeTable) {
        track->FSampleChunkMap[uint32_t(chunks.size() + 1)] = {3, 1};
        track->FChunkOffsets.push_back(0x10);
        sizes.push_back(16);  // one of the three
    }
    track->FSampleSizes.setSizes(sizes);
    return track;
}

TEST(QuickTimeSampleCollection, OrdersLikeAMapWithLaterSamplesReplacing)
{
    KxLogTest::ScopedCapture quiet(Log::llWarning);  // the failing tracks' warnings
    std::mt19937 rng(33);
    auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        SampleCollection collection(false);
        Model model;
        size_t added = 0;
        const uint32_t trackCount = 1 + pick(4);
        for (uint16_t t = 0; t < trackCount; ++t) {
            // Offsets on a 16-byte grid within 1 KiB and sizes of 0-48 bytes: samples of one
            // track and of different tracks often fall on one offset.
            std::vector<Chunk> chunks(pick(6));
            for (Chunk& c : chunks) {
                c.offset = 16 * pick(64);
                c.sizes.resize(1 + pick(5));
                for (uint32_t& s : c.sizes)
                    s = 16 * pick(4);
                c.description = uint16_t(1 + pick(2));
            }
            EFault fault = pick(5) == 0 ? EFault(1 + pick(2)) : fNone;
            if (chunks.empty() && fault == fRunPastLastChunk)
                fault = fNone;  // the run past the last chunk needs a run before it
            for (const Chunk& c : chunks) {
                uint64_t at = c.offset;
                for (uint32_t s : c.sizes) {
                    model[at] = {s, t, c.description};
                    at += s;
                }
            }
            const auto track = makeTrack(chunks, fault);
            if (fault == fShortSizeTable) {
                model[0x10] = {16, t, 1};  // read before the table runs out
                EXPECT_THROW((void)collection.addTrack(track, t), std::out_of_range);
            } else {
                EXPECT_EQ(collection.addTrack(track, t), fault == fNone) << round;
                added += fault == fNone;
            }
            ASSERT_EQ(entries(collection.allSamples()), entries(model)) << "round " << round << " track " << t;
            EXPECT_EQ(collection.tracks().size(), added);
        }

        // The analyzable subset keeps the order and the values.
        const std::set<std::pair<uint32_t, uint32_t>> pairs{{pick(trackCount), 1}, {pick(trackCount), 2}};
        collection.selectAnalyzableSamples(pairs);
        Model selected;
        for (const auto& [offset, spec] : model)
            if (pairs.count({spec.TrackIndex, spec.DescriptionIndex}))
                selected.emplace(offset, spec);
        ASSERT_EQ(entries(collection.analyzableSamples()), entries(selected)) << round;

        // Lookups answer as the map's do, between, on and beyond the samples.
        const SampleMap& samples = collection.allSamples();
        for (uint64_t probe = 0; probe < 1200; probe += 8) {
            const auto index = [&](SampleMap::const_iterator it) { return it - samples.begin(); };
            const auto modelIndex = [&](Model::const_iterator it) { return std::distance(model.cbegin(), it); };
            ASSERT_EQ(index(samples.lower_bound(probe)), modelIndex(model.lower_bound(probe))) << probe;
            ASSERT_EQ(index(samples.upper_bound(probe)), modelIndex(model.upper_bound(probe))) << probe;
            ASSERT_EQ(index(samples.find(probe)), modelIndex(model.find(probe))) << probe;
            ASSERT_EQ(samples.contains(probe), model.count(probe) == 1) << probe;
            if (samples.contains(probe))
                EXPECT_EQ(samples.at(probe), model.at(probe));
            else
                EXPECT_THROW((void)samples.at(probe), std::out_of_range);
        }
    }

    // Written as a list: ordered, the later of two at one offset kept.
    const SampleMap listed{{0x30, {3, 0, 1}}, {0x10, {1, 0, 1}}, {0x30, {4, 1, 1}}};
    EXPECT_EQ(entries(listed), (std::vector<SampleMap::value_type>{{0x10, {1, 0, 1}}, {0x30, {4, 1, 1}}}));
}

}  // namespace KxQuickTimeSampleCollectionTest
