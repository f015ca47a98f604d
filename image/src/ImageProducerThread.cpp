/*
 * Runs one worker that takes requests from the pool, loads up to two scaled images for each and
 * posts one response per request taken. The response owns its request from the start, so request,
 * results and images leave together. FLock covers both the creation of FLoader and its cancelling
 * from another thread: abortWork either finds the loader or has set FStop before execute checks
 * for a stop.
 */
#include "Image/ImageProducerThread.h"

#include "Image/ImageBuffer.h"
#include "Image/ImageLoader.h"
#include "Image/ImageProducerPool.h"
#include "Threads/Lock.h"

#include <chrono>
#include <thread>

namespace Image
{

ImageProducerThread::ImageProducerThread(ImageProducerPool& pool) : FPool(pool)
{
    (void)start();
}

ImageProducerThread::~ImageProducerThread()
{
    requestStop();
    abortWork();
    // execute uses the loader through a raw pointer, so the loader may be destroyed only after the
    // join.
    join();
    FLoader.reset();
}

void ImageProducerThread::abortWork()
{
    Threads::Lock lock(FLock);
    FStop.store(true, std::memory_order_relaxed);
    if (FLoader)
        FLoader->cancel();
}

int ImageProducerThread::execute()
{
    setName("ImageProducerThread");
    ImageLoader* loader = nullptr;
    {
        Threads::Lock lock(FLock);
        FLoader = std::make_unique<ImageLoader>(FPool.decoderPath());
        loader = FLoader.get();
        // A stop that came before the loader existed still cancels its first load.
        if (stopping())
            loader->cancel();
    }

    for (;;) {
        if (isStopRequested())
            return 1;
        std::unique_ptr<ImageRequest> request = FPool.takeRequest();
        if (!request) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ImageProducerPool::kIdleSleepMs));
            continue;
        }
        auto response = std::make_unique<ImageResponse>();
        response->FRequest = std::move(request);
        ImageRequest& asked = *response->FRequest;
        auto halted = [&] { return stopping() || asked.isCanceled(); };
        // From here the response and the request inside it belong to the receiver, who may delete
        // them at once. asked and the slots refer into that memory, so every path must leave this
        // request right after posting.
        auto post = [&] { FPool.postResponse(std::move(response)); };
        auto postCanceled = [&] {
            // Also set when only the worker is stopping, so the receiver sees the unfinished
            // request as canceled.
            asked.FCanceled.store(true, std::memory_order_relaxed);
            post();
        };

        if (halted()) {
            postCanceled();
            continue;
        }

        // One image per box: the first in thumbnail mode, the second in preview mode. A load
        // that ended because the worker stops or the request was canceled reports Canceled.
        struct Slot
        {
            int32_t FWidth;
            int32_t FHeight;
            ELoadMode FMode;
            EImageParseResult& FResult;
            std::unique_ptr<ImageBuffer>& FImage;
        };
        Slot slots[] = {
            {asked.FFirstWidth, asked.FFirstHeight, lmThumbnail, response->FFirstResult, response->FFirstImage},
            {asked.FSecondWidth, asked.FSecondHeight, lmPreview, response->FSecondResult, response->FSecondImage},
        };
        bool posted = false;
        for (Slot& slot : slots) {
            // A box of 0 by 200 counts as success without an image, and the next box is still
            // tried.
            if (slot.FWidth < 1 || slot.FHeight < 1) {
                slot.FResult = iprSuccess;
                continue;
            }
            auto image = std::make_unique<ImageBuffer>();
            const EImageParseResult result = loader->load(asked.FFile, asked.FFileType, *image, slot.FMode,
                                                          slot.FWidth, slot.FHeight);
            // Comes before the result check because a load cut short can return an ordinary
            // failure, which would then be reported as a fault of the image.
            if (halted()) {
                slot.FResult = iprCanceled;
                postCanceled();
                posted = true;
                break;
            }
            // A failed first load ends the request, so the second box is not tried and gets no
            // image.
            if (result != iprSuccess) {
                slot.FResult = result;
                post();
                posted = true;
                break;
            }
            // Failed scaling ends the request only for the thumbnail; a preview is delivered as
            // scaleToFit left it.
            if (!image->scaleToFit(slot.FWidth, slot.FHeight) && slot.FMode == lmThumbnail) {
                slot.FResult = iprFailed;
                post();
                posted = true;
                break;
            }
            slot.FResult = iprSuccess;
            slot.FImage = std::move(image);
            if (halted()) {
                postCanceled();
                posted = true;
                break;
            }
        }
        if (!posted)
            post();
    }
}

}  // namespace Image
