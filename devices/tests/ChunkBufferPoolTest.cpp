// The chunk buffer pool: aligned, distinct buffers; a buffer given back is the next one out.

#include "DeviceUtils/ChunkBufferPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using DeviceUtils::ChunkBuffer;
using DeviceUtils::ChunkBufferPool;

TEST(ChunkBufferPool, BuffersAreAlignedDistinctAndUsedAgain)
{
    // Smaller, equal to and larger than a huge page, and not a multiple of 4096.
    for (const uint32_t size : {4096u, 1000u, 1u << 20, 3u << 20}) {
        SCOPED_TRACE(size);
        ChunkBufferPool pool(size);
        std::vector<ChunkBuffer> buffers;
        std::set<uint8_t*> seen;
        for (int i = 0; i < 5; ++i) {
            buffers.push_back(pool.take());
            uint8_t* p = buffers.back().get();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
            EXPECT_TRUE(seen.insert(p).second);
            std::memset(p, i, size);  // the whole buffer is there to write
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(buffers[size_t(i)][size - 1], uint8_t(i)) << "buffers overlap";
        EXPECT_EQ(pool.buffersMade(), 5u);

        uint8_t* last = buffers[2].get();
        buffers[2].reset();
        EXPECT_EQ(pool.buffersFree(), 1u);
        ChunkBuffer again = pool.take();
        EXPECT_EQ(again.get(), last);
        EXPECT_EQ(pool.buffersMade(), 5u);
        EXPECT_EQ(pool.buffersFree(), 0u);
    }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(ChunkBufferPoolDeathTest, SanitizerSeesPastABufferAndIntoOneGivenBack)
{
    // Buffers do not come from the heap, so the pool marks its own red zones.
    ChunkBufferPool pool(4096);
    ChunkBuffer first = pool.take();
    ChunkBuffer second = pool.take();
    volatile uint8_t* past = first.get() + 4096;
    EXPECT_DEATH((void)*past, "");
    volatile uint8_t* gone = second.get();
    second.reset();
    EXPECT_DEATH((void)*gone, "");
}
#endif
