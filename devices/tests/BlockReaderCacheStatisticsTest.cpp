/*
 * Checks the statistics lines the cache logs while serving requests, by putting a recording sink
 * in place of the global log dispatcher. One chunk is asked for over and over, so the hit and miss
 * counts are exact, and the recorded lines are compared just before and just after each thousand
 * is passed. The cache lives in an inner scope, so it is gone before the former dispatcher is put
 * back.
 */
#include "DeviceUtils/BlockReaderCacheNew.h"

#include "CacheRig.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Log/Loggable.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{

using KxTest::CacheRig;

struct Line
{
    std::string FFunction, FContext, FMessage;
};

// Keeps lines whose function name contains BlockReaderCacheNew, so that other logging in the
// process cannot upset the line counts. The mutex lets dispatch run on one thread while another
// takes a copy through lines().
class StatisticsSink : public Log::LogDispatcher
{
public:
    void dispatch(const Log::Loggable& line) override
    {
        std::string function = line.function() ? line.function() : "";
        if (function.find("BlockReaderCacheNew") == std::string::npos)
            return;
        std::lock_guard<std::mutex> lock(FMutex);
        FLines.push_back({function, line.context(), line.message()});
    }
    void flush() override {}

    std::vector<Line> lines()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FLines;
    }

private:
    std::mutex FMutex;
    std::vector<Line> FLines;
};

TEST(BlockReaderCacheNew, StatisticsLinesFollowEachThousandRequests)
{
    auto sink = std::make_shared<StatisticsSink>();
    auto previous = Log::globalDispatcher();
    Log::setGlobalDispatcher(sink);
    {
        CacheRig rig(4 * CacheRig::kBlocksPerChunk, 0);
        // One miss, then hits.
        auto held = rig.FCache->getChunk(0);
        // With the miss above this makes exactly 1000 requests, which log nothing yet: the lines
        // come with the request that follows.
        for (int i = 1; i < 1000; ++i)
            ASSERT_TRUE(rig.FCache->getChunk(0));
        EXPECT_TRUE(sink->lines().empty());

        ASSERT_TRUE(rig.FCache->getChunk(0));  // request 1001
        auto lines = sink->lines();
        ASSERT_EQ(lines.size(), 3u);
        for (const auto& line : lines) {
            EXPECT_EQ(line.FFunction, "DeviceUtils::BlockReaderCacheNew::getChunk");
            EXPECT_NE(line.FContext.find("BlockReaderCacheNew"), std::string::npos) << line.FContext;
        }
        EXPECT_EQ(lines[0].FMessage, "Requests=1000");
        // The one miss waited for a read; how long depends on the machine.
        for (auto& line : lines) {
            const size_t label = line.FMessage.find("WaitTime=");
            if (label == std::string::npos)
                continue;
            // Skips the 9 characters of the label, so "WaitTime=37 Imm" becomes "WaitTime=N Imm".
            const size_t figure = label + 9;
            const size_t end = line.FMessage.find_first_not_of("0123456789", figure);
            ASSERT_GT(end, figure) << line.FMessage;
            line.FMessage.replace(figure, end - figure, "N");
        }
        // Percentages are cut to whole numbers: 999 of 1000 gives 99, 1 of 1000 gives 0.
        const std::string figures =
            "WaitTime=N ImmediateCacheHitPercent=99 DelayedCacheHitPercent=0 CacheMissPercent=0 "
            "UnusedCachePercent=0 ImmediateCacheHits=999 DelayedCacheHits=0 CacheMisses=1 "
            "NonImmediateReadAheadCount=0";
        EXPECT_EQ(lines[1].FMessage, "Period: " + figures);
        EXPECT_EQ(lines[2].FMessage, "Total : " + figures);

        for (int i = 1001; i < 2000; ++i)
            ASSERT_TRUE(rig.FCache->getChunk(0));
        EXPECT_EQ(sink->lines().size(), 3u);
        ASSERT_TRUE(rig.FCache->getChunk(0));  // request 2001
        lines = sink->lines();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[3].FMessage, "Requests=2000");
        // This period covers requests 1001 to 2000, all hits, so the first miss no longer lowers
        // the share.
        EXPECT_NE(lines[4].FMessage.find(" ImmediateCacheHitPercent=100 "), std::string::npos)
            << lines[4].FMessage;
    }
    Log::setGlobalDispatcher(previous);
}

}  // namespace
