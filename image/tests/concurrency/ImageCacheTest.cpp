// The image cache on the GUI thread with a real producer thread and stand-in decoders; also
// run under ThreadSanitizer (label "concurrency").

#include "Image/ImageCache.h"

#include "Image/ImageBuffer.h"
#include "Image/ImageCacheEventHandler.h"
#include "ImageTestSupport.h"
#include "PictureDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace KxImageTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Image::ImageCache;

namespace
{

struct Report
{
    std::string FName;
    // Tells the two callbacks apart. It has to be looked at before FResult, which is iprCanceled
    // in an expiry report too.
    bool FExpired = false;
    Image::EImageParseResult FResult = Image::iprCanceled;
    // Presence and size are copied out, so a report stays valid after the cache has dropped the
    // image.
    bool FHasImage = false;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    // Number of the tick the report came in, which lets a test prove that two reports belong to
    // the same one.
    int FTick = 0;
};

class RecordingHandler : public Image::ImageCacheEventHandler
{
public:
    void handleImageData(ImageCache&, const std::string& name, Image::EImageParseResult result,
                         const Image::ImageBuffer* image) override
    {
        FReports.push_back({name, false, result, image != nullptr, image ? image->width() : 0,
                            image ? image->height() : 0, FTick});
    }
    void handleImageDataExpired(ImageCache&, const std::string& name) override
    {
        // An expiry carries no result; iprCanceled only fills the field.
        FReports.push_back({name, true, Image::iprCanceled, false, 0, 0, FTick});
    }

    std::vector<Report> FReports;
    // Raised by the fixture just before the cache ticks, so reports of the first tick carry 1.
    int FTick = 0;
};

class ImageCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { makeCache(160, 120, true); }

    // Also called within a test to replace the default cache. Reports and tick numbers of the
    // handler carry over.
    void makeCache(int32_t width, int32_t height, bool thumbnails)
    {
        // The old cache ends before the new one is built, so two never share the handler or run
        // producers side by side.
        FCache.reset();
        FCache = std::make_unique<ImageCache>(FDecoder.path().string(), width, height, thumbnails);
        // One worker makes the decodes run one after another, which tests with a slow picture in
        // front depend on.
        FCache->pool().setThreadCount(1);
        FCache->setEventHandler(&FHandler);
    }

    void tick()
    {
        ++FHandler.FTick;
        FCache->tick();
    }

    /// Ticks every 10 ms until the condition holds or 10 s have passed.
    bool tickUntil(const std::function<bool()>& condition)
    {
        // Ticks before it tests the condition, so at least one tick happens even if the condition
        // already holds. The steady clock keeps the limit independent of changes to the system
        // time.
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            tick();
            if (condition())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Counts either results or expiries, never both; each match adds 1 through the bool.
    size_t reportsFor(const std::string& name, bool expired = false) const
    {
        size_t count = 0;
        for (const Report& report : FHandler.FReports)
            count += report.FName == name && report.FExpired == expired;
        return count;
    }

    // Returns the newest report of either kind, so after an expiry it is the expiry. The reference
    // points into FReports and may dangle once another report is added; an unknown name yields a
    // static default report.
    const Report& lastFor(const std::string& name) const
    {
        for (auto it = FHandler.FReports.rbegin(); it != FHandler.FReports.rend(); ++it)
            if (it->FName == name)
                return *it;
        static const Report none;
        return none;
    }

    void TearDown() override
    {
        // A test may have destroyed the cache itself. Detaching the handler first keeps the
        // teardown from reporting into it.
        if (FCache)
            FCache->setEventHandler(nullptr);
        FCache.reset();
    }

    // Members are destroyed in reverse order, so the cache, declared last, goes before the handler
    // and the decoder.
    PictureDecoder FDecoder;
    RecordingHandler FHandler;
    std::unique_ptr<ImageCache> FCache;
};

TEST_F(ImageCacheTest, ARequestedImageIsDecodedFittedReportedAndKept)
{
    FCache->addImage("a", FDecoder.picture("a", 640, 480).string(), FileInf::ftDNG);
    FCache->addImage("a", "/changed/too/late", FileInf::ftPNG);  // already registered: no change
    FCache->requestImageData("a");
    // Pending from the request itself, before any tick.
    EXPECT_TRUE(FCache->isPending("a"));
    ASSERT_TRUE(tickUntil([&] { return reportsFor("a") == 1; }));
    const Report& report = lastFor("a");
    EXPECT_EQ(report.FResult, Image::iprSuccess);
    EXPECT_TRUE(report.FHasImage);
    EXPECT_EQ(report.FWidth, 160u);
    EXPECT_EQ(report.FHeight, 120u);
    // 160 x 120 at 4 bytes per pixel is 76800 bytes.
    EXPECT_EQ(FCache->getCurrentSize(), 160u * 120 * 4);
    ASSERT_NE(FCache->image("a"), nullptr);

    // A second request is answered from the cache at the next tick, without a decode.
    FCache->requestImageData("a");
    tick();
    EXPECT_EQ(reportsFor("a"), 2u);
    EXPECT_EQ(lastFor("a").FResult, Image::iprSuccess);
    EXPECT_EQ(FDecoder.decodes("a"), 1);

    FCache->removeImage("a");
    EXPECT_EQ(FCache->getCurrentSize(), 0u);
    EXPECT_EQ(FCache->image("a"), nullptr);
    FCache->requestImageData("a");  // unknown now: ignored
    tick();
    EXPECT_EQ(reportsFor("a"), 2u);
}

TEST_F(ImageCacheTest, APreviewCacheAsksForTheSecondImage)
{
    makeCache(1024, 768, false);
    FCache->addImage("p", FDecoder.picture("p", 2048, 1024).string(), FileInf::ftDNG);
    FCache->requestImageData("p");
    ASSERT_TRUE(tickUntil([&] { return reportsFor("p") == 1; }));
    // The width limits the scale: 1024/2048 is 0.5 and 768/1024 is 0.75, so the result is 1024 x
    // 512.
    EXPECT_EQ(lastFor("p").FWidth, 1024u);
    EXPECT_EQ(lastFor("p").FHeight, 512u);
}

TEST_F(ImageCacheTest, ARequestWhilePendingReportsCanceledFirstThenTheResult)
{
    FCache->addImage("slow", FDecoder.picture("slow", 64, 64, 0.3).string(), FileInf::ftDNG);
    FCache->requestImageData("slow");
    // The decode takes 0.3 s, so this request meets one that is still pending. It leads to a
    // canceled report at the next tick while the first decode carries on, which is why only one
    // decode is counted at the end.
    FCache->requestImageData("slow");
    tick();
    ASSERT_EQ(reportsFor("slow"), 1u);
    EXPECT_EQ(lastFor("slow").FResult, Image::iprCanceled);
    EXPECT_FALSE(lastFor("slow").FHasImage);
    ASSERT_TRUE(tickUntil([&] { return reportsFor("slow") == 2; }));
    EXPECT_EQ(lastFor("slow").FResult, Image::iprSuccess);
    EXPECT_EQ(FDecoder.decodes("slow"), 1);
}

TEST_F(ImageCacheTest, FailuresAreReportedWithoutAnImage)
{
    FCache->addImage("missing", FDecoder.missingPicture().string(), FileInf::ftDNG);
    FCache->addImage("video", "/some/movie.mp4", FileInf::ftMP4);
    FCache->requestImageData("missing");
    FCache->requestImageData("video");
    // The missing file makes the decoder deliver nothing, which is a failure; the video type is
    // reported as unsupported.
    ASSERT_TRUE(tickUntil([&] { return reportsFor("missing") == 1 && reportsFor("video") == 1; }));
    EXPECT_EQ(lastFor("missing").FResult, Image::iprFailed);
    EXPECT_EQ(lastFor("video").FResult, Image::iprUnsupported);
    EXPECT_FALSE(lastFor("missing").FHasImage);
    EXPECT_EQ(FCache->getCurrentSize(), 0u);
}

TEST_F(ImageCacheTest, ACancelAfterTheProducerTookTheRequestDropsItsResponse)
{
    LogCapture log;
    const fs::path file = FDecoder.picture("taken", 64, 64, 0.3);
    FCache->addImage("taken", file.string(), FileInf::ftDNG);
    FCache->requestImageData("taken");
    // Gives the producer time to take the request, so the cancel falls into the 0.3 s decode and
    // not into the queue.
    std::this_thread::sleep_for(100ms);
    FCache->cancelImageData("taken");
    EXPECT_FALSE(FCache->isPending("taken"));
    // The late response finds no pending request. As the handler hears nothing, this log message
    // is the sign that the response has arrived and been dropped.
    ASSERT_TRUE(tickUntil([&] { return log.countStartingWith("No pending request for " + file.string()) == 1; }));
    EXPECT_EQ(reportsFor("taken"), 0u);
    EXPECT_EQ(FCache->result("taken"), Image::iprCanceled);

    // It can be requested again.
    FCache->requestImageData("taken");
    ASSERT_TRUE(tickUntil([&] { return reportsFor("taken") == 1; }));
    EXPECT_EQ(lastFor("taken").FResult, Image::iprSuccess);
    // The decoder counts a call before it waits, so the cancelled decode counts as well.
    EXPECT_EQ(FDecoder.decodes("taken"), 2);
}

TEST_F(ImageCacheTest, LeastRecentlyUsedImagesExpireOverBudgetAndAreDecodedAgainOnRequest)
{
    // 1024 x 1024 at 4 bytes: exactly 4 MiB each; the smallest budget holds one.
    makeCache(1024, 1024, true);
    // A budget of 1 MiB is raised to the minimum of 4 MiB, or 4194304 bytes, just the size of one
    // of these images.
    FCache->setMaxSize(1);
    EXPECT_EQ(FCache->getMaxSize(), 4u);
    for (const char* name : {"one", "two"})
        FCache->addImage(name, FDecoder.picture(name, 1024, 1024).string(), FileInf::ftDNG);
    FCache->requestImageData("one");
    ASSERT_TRUE(tickUntil([&] { return reportsFor("one") == 1; }));
    FCache->requestImageData("two");
    ASSERT_TRUE(tickUntil([&] { return reportsFor("two") == 1; }));
    // "two" came in front; "one" went over the budget and expired in the same tick.
    EXPECT_EQ(reportsFor("one", true), 1u);
    // The last report for "one" is its expiry and the last for "two" its result.
    EXPECT_EQ(lastFor("one").FTick, lastFor("two").FTick);
    EXPECT_EQ(FCache->image("one"), nullptr);
    EXPECT_EQ(FCache->getCurrentSize(), 4u << 20);
    EXPECT_EQ(FCache->getCurrentSizeMB(), 4u);

    FCache->requestImageData("one");
    EXPECT_TRUE(FCache->isPending("one"));
    ASSERT_TRUE(tickUntil([&] { return reportsFor("one") == 2; }));
    EXPECT_EQ(FDecoder.decodes("one"), 2);
    // The return of "one" pushes out "two" in turn, again within the same tick.
    EXPECT_EQ(reportsFor("two", true), 1u);
}

TEST_F(ImageCacheTest, AnImageLargerThanTheBudgetIsReportedAndExpiredInOneTick)
{
    // 1200 x 1000 x 4 is 4800000 bytes, more than the 4194304 of the budget, so even as the only
    // image it cannot stay.
    makeCache(1200, 1000, true);
    FCache->setMaxSize(4);
    FCache->addImage("big", FDecoder.picture("big", 1200, 1000).string(), FileInf::ftDNG);
    FCache->requestImageData("big");
    ASSERT_TRUE(tickUntil([&] { return reportsFor("big", true) == 1; }));
    ASSERT_EQ(reportsFor("big"), 1u);
    // The list holds just the result and then the expiry, so first and last are these two.
    EXPECT_EQ(FHandler.FReports.front().FTick, FHandler.FReports.back().FTick);
    EXPECT_EQ(FCache->getCurrentSize(), 0u);
}

TEST_F(ImageCacheTest, LargeBudgetsKeepTheirImages)
{
    // 4096 MiB and more must not wrap to a limit of nothing.
    for (uint32_t budget : {4096u, 0xFFFFFFFFu}) {
        // 4096 MiB is 2 to the power of 32 bytes, which would be 0 in 32 bits. The budget is part
        // of the name, so the second round decodes a new image.
        FCache->setMaxSize(budget);
        const std::string name = "kept" + std::to_string(budget);
        FCache->addImage(name, FDecoder.picture(name, 320, 240).string(), FileInf::ftDNG);
        FCache->requestImageData(name);
        ASSERT_TRUE(tickUntil([&] { return reportsFor(name) == 1; }));
        // One more tick gives a wrong limit another chance to expire the image.
        tick();
        EXPECT_EQ(reportsFor(name, true), 0u) << budget;
        EXPECT_NE(FCache->image(name), nullptr) << budget;
    }
    // Room for n images of the box, in whole MiB, without 32-bit wrapping.
    makeCache(4096, 4096, false);
    FCache->setMaxSizeForImageCount(100);
    // One 4096 x 4096 image takes 64 MiB, so 100 take 6400 MiB, beyond what 32 bits can count in
    // bytes.
    EXPECT_EQ(FCache->getMaxSize(), 6400u);
    FCache->setMaxSizeForImageCount(1);
    EXPECT_EQ(FCache->getMaxSize(), 64u);
    makeCache(160, 120, true);
    FCache->setMaxSizeForImageCount(10);
    // Ten images of 76800 bytes are less than 1 MiB, so the minimum of 4 applies.
    EXPECT_EQ(FCache->getMaxSize(), 4u);
}

TEST_F(ImageCacheTest, ChangeFileNameOfAnUnknownNameLogsEveryName)
{
    LogCapture log;
    // Added as b, a and expected in the log as a, b: the names are listed in sorted order.
    FCache->addImage("b", "/b", FileInf::ftDNG);
    FCache->addImage("a", "/a", FileInf::ftDNG);
    FCache->changeFileName("nobody", "/x");
    const std::vector<std::string> messages = log.messages();
    const std::vector<std::string> expected = {"Could not find nobody in ItemsByName", "ItemsByName:", "a", "b"};
    // Protects the step back by four below. Only the last four messages are compared, so earlier
    // ones do not matter.
    ASSERT_GE(messages.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end()), expected);

    // A known name decodes from its new file.
    FCache->changeFileName("a", FDecoder.picture("moved", 32, 32).string());
    FCache->requestImageData("a");
    ASSERT_TRUE(tickUntil([&] { return reportsFor("a") == 1; }));
    // Decodes are counted per file, so this shows that the new path was used.
    EXPECT_EQ(FDecoder.decodes("moved"), 1);
}

TEST_F(ImageCacheTest, DestroyingTheCacheWithWorkInFlightReturnsQuickly)
{
    FCache->addImage("slow", FDecoder.picture("slow", 64, 64, 20).string(), FileInf::ftDNG);
    FCache->addImage("queued", FDecoder.picture("queued", 64, 64).string(), FileInf::ftDNG);
    FCache->requestImageData("slow");
    FCache->requestImageData("queued");
    // Lets the only worker start the slow decode, so "queued" is still waiting when the cache
    // goes.
    std::this_thread::sleep_for(300ms);
    const auto begin = Clock::now();
    // TearDown later finds a null pointer and leaves the cache alone.
    FCache.reset();
    // The slow decoder would take 20 s: a few seconds leave room for a busy machine.
    EXPECT_LT(Clock::now() - begin, 3s);
    EXPECT_EQ(FDecoder.decodes("queued"), 0);
}

}  // namespace
