// The producer pool with real worker threads and stand-in decoders; also run under
// ThreadSanitizer (label "concurrency").

#include "Image/ImageProducerPool.h"

#include "ImageTestSupport.h"
#include "PictureDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace KxImageTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Image::ImageProducerPool;
using Image::ImageRequest;
using Image::ImageResponse;

namespace
{

// One registration for this test program (the cache tests share it).
const auto* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

/// Polls the pool until a response comes or the time is up.
std::unique_ptr<ImageResponse> awaitResponse(ImageProducerPool& pool, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (auto response = pool.pollResponse())
            return response;
        std::this_thread::sleep_for(5ms);
    }
    // Null means that the time ran out. Some tests expect just that, to show that no answer comes.
    return nullptr;
}

// Sets the first box only; a test that wants the second image adds its box itself.
ImageRequest thumbnailRequest(const fs::path& file)
{
    ImageRequest request;
    request.FFile = file.string();
    request.FFileType = FileInf::ftDNG;
    request.FFirstWidth = 160;
    request.FFirstHeight = 120;
    return request;
}

TEST(ImageProducerPool, StartsOneWorkerFewerThanTheProcessorsAndAnswersEmptyRequestsAtOnce)
{
    ImageProducerPool pool("/nonexistent/decoder");
    // hardware_concurrency may return 0 when the number is unknown. With 8 processors at most 7
    // workers are allowed, with 1 processor still 1.
    const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_GE(pool.getThreadCount(), 1u);
    EXPECT_LE(pool.getThreadCount(), std::max(1u, processors - 1));
    // A count of 0 is raised to 1, since without a worker no request would be answered.
    pool.setThreadCount(0);
    EXPECT_EQ(pool.getThreadCount(), 1u);

    ImageRequest empty;
    // Neither this file nor the decoder exists, yet both results are successes: without a box
    // there is nothing to decode.
    empty.FFile = "/no/file";
    ImageRequest* queued = pool.submit(empty);
    auto response = awaitResponse(pool);
    ASSERT_TRUE(response);
    // The pointer from submit identifies the request, and the response owns that same object. It
    // must not be used after the response is gone.
    EXPECT_EQ(response->FRequest.get(), queued);
    EXPECT_EQ(response->FFirstResult, Image::iprSuccess);
    EXPECT_EQ(response->FSecondResult, Image::iprSuccess);
    EXPECT_FALSE(response->FFirstImage);
    EXPECT_FALSE(response->FSecondImage);
}

TEST(ImageProducerPool, DecodesBothBoxesAndReportsFailuresWithoutTheSecondImage)
{
    PictureDecoder decoder;
    ImageProducerPool pool(decoder.path().string());
    pool.setThreadCount(1);
    ImageRequest request = thumbnailRequest(decoder.picture("both", 400, 300));
    request.FSecondWidth = 200;
    request.FSecondHeight = 200;
    pool.submit(request);
    auto response = awaitResponse(pool);
    ASSERT_TRUE(response);
    // These have to be ASSERTs, because the images are dereferenced below.
    ASSERT_EQ(response->FFirstResult, Image::iprSuccess);
    ASSERT_EQ(response->FSecondResult, Image::iprSuccess);
    EXPECT_EQ(response->FFirstImage->width(), 160u);
    EXPECT_EQ(response->FFirstImage->height(), 120u);
    // 400 x 300 in 200 x 200 is limited by the width, 200/400 = 0.5, which gives 200 x 150.
    EXPECT_EQ(response->FSecondImage->width(), 200u);
    EXPECT_EQ(response->FSecondImage->height(), 150u);

    ImageRequest failing = thumbnailRequest(decoder.missingPicture());
    failing.FSecondWidth = 200;
    failing.FSecondHeight = 200;
    pool.submit(failing);
    response = awaitResponse(pool);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->FFirstResult, Image::iprFailed);
    EXPECT_EQ(response->FSecondResult, Image::iprCanceled) << "no second image after a failed first";
}

TEST(ImageProducerPool, CancellingAQueuedRequestDropsIt)
{
    PictureDecoder decoder;
    ImageProducerPool pool(decoder.path().string());
    pool.setThreadCount(1);
    // The worker is busy with the first request while the second is cancelled in the queue.
    ImageRequest* busy = pool.submit(thumbnailRequest(decoder.picture("busy", 64, 64, 0.4)));
    ImageRequest* dropped = pool.submit(thumbnailRequest(decoder.picture("dropped", 64, 64)));
    // Long enough for the worker to take the first request, and well within its 0.4 s, so the
    // second is still queued when it is cancelled.
    std::this_thread::sleep_for(100ms);
    pool.cancel(dropped);
    auto response = awaitResponse(pool);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->FRequest.get(), busy);
    // The worker is free by now and the dropped picture has no delay, so an answer would be
    // expected soon.
    EXPECT_FALSE(awaitResponse(pool, 300ms)) << "a cancelled queued request was answered";
    EXPECT_EQ(decoder.decodes("dropped"), 0);
}

TEST(ImageProducerPool, ARequestCancelledAfterAWorkerTookItIsStillAnswered)
{
    PictureDecoder decoder;
    ImageProducerPool pool(decoder.path().string());
    pool.setThreadCount(1);
    ImageRequest* taken = pool.submit(thumbnailRequest(decoder.picture("taken", 64, 64, 0.3)));
    // The worker is now within the 0.3 s decode, so the cancel can only mark the request and not
    // take it out of the queue.
    std::this_thread::sleep_for(100ms);
    pool.cancel(taken);
    auto response = awaitResponse(pool);
    ASSERT_TRUE(response);
    // The answer hands the request back to its owner even though it was cancelled; its result is
    // iprCanceled and not a failure.
    EXPECT_EQ(response->FRequest.get(), taken);
    EXPECT_TRUE(response->FRequest->isCanceled());
    EXPECT_EQ(response->FFirstResult, Image::iprCanceled);
}

TEST(ImageProducerPool, LoweringTheThreadCountStopsTheOldestWorkersAfterTheirRequest)
{
    ImageProducerPool pool("/nonexistent/decoder");
    // Stopped workers disappear only through maintainThreads, so it is called until the count has
    // come down or 5 s have passed. It returns the count reached, which shows up in a failed
    // check.
    auto settle = [&](size_t count) {
        const auto deadline = Clock::now() + 5s;
        while (pool.threadObjectCount() > count && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            pool.maintainThreads();
        }
        return pool.threadObjectCount();
    };
    pool.setThreadCount(3);
    // Settling only waits for workers to go. On a machine that started with fewer than three,
    // setThreadCount itself must have added the others.
    EXPECT_EQ(settle(3), 3u);
    pool.setThreadCount(1);
    EXPECT_EQ(pool.threadObjectCount(), 3u) << "stopped workers are only reaped once they have ended";
    EXPECT_EQ(settle(1), 1u);
    // The remaining worker still serves.
    ImageRequest empty;
    // A request without boxes needs no decoder, so the made-up decoder path does not matter here.
    pool.submit(empty);
    EXPECT_TRUE(awaitResponse(pool));
}

TEST(ImageProducerPool, AFullResponseRingHoldsTheWorkerUntilOneIsTaken)
{
    PictureDecoder decoder;
    ImageProducerPool pool(decoder.path().string());
    pool.setThreadCount(1);
    // 65 requests without boxes are answered at once: 64 fill the ring, the worker waits with
    // the 65th and does not take the decoding request behind them.
    for (uint32_t i = 0; i <= ImageProducerPool::kResponseSlots; ++i)
        pool.submit(ImageRequest{});
    pool.submit(thumbnailRequest(decoder.picture("behind", 32, 32)));
    // Time enough for a worker that was not held up to get to the decoding request.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(decoder.decodes("behind"), 0);
    size_t responses = 0;
    // Each response taken frees a slot, so the worker can deliver the 65th and go on to the
    // decode. A gap of 3 s ends the loop if one is missing.
    while (auto response = awaitResponse(pool, 3s)) {
        ++responses;
        // 65 empty requests and the decode make 66, which is the slot count of 64 plus 2. Leaving
        // here saves a last wait of 3 s.
        if (responses == ImageProducerPool::kResponseSlots + 2)
            break;
    }
    EXPECT_EQ(responses, ImageProducerPool::kResponseSlots + 2);
    EXPECT_EQ(decoder.decodes("behind"), 1);
}

TEST(ImageProducerPool, DestroyingThePoolDuringARawDecodeReturnsQuickly)
{
    PictureDecoder decoder;
    auto pool = std::make_unique<ImageProducerPool>(decoder.path().string());
    pool->setThreadCount(1);
    pool->submit(thumbnailRequest(decoder.picture("slow", 64, 64, 20)));
    // Also responses nobody took.
    for (int i = 0; i < 3; ++i)
        pool->submit(ImageRequest{});
    // The decoder may start late on a loaded machine: wait for it rather than for a fixed time.
    const auto deadline = Clock::now() + 10s;
    // The decoder notes the call before it sleeps, so a count of 1 means that the 20 s wait is
    // beginning or under way.
    while (decoder.decodes("slow") == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(decoder.decodes("slow"), 1);
    const auto begin = Clock::now();
    // The only worker is inside the decode, so the pool has to break it off to finish in time.
    pool.reset();
    // The decode takes 20 s: a destruction that waited for it would take that long.
    EXPECT_LT(Clock::now() - begin, 2s);
}

}  // namespace
