/*
 * Keeps decoded pictures by name within a memory limit and has a pool decode those that are asked
 * for. A request goes to the pool at once, but its answer is taken in by tick, which matches it to
 * its item, tells the event handler and then drops the least recently used pictures. The handler
 * is called from nowhere else, so tick has to be called repeatedly. FItems owns the items; the
 * pending map and the recently-used list only point at them and must let go before an item is
 * destroyed.
 */
#include "Image/ImageCache.h"

#include "FileInf/FileTypes.h"
#include "Image/ImageBuffer.h"
#include "Image/ImageCacheEventHandler.h"
#include "Image/ImageRequest.h"
#include "Image/ImageResponse.h"
#include "Log/Log.h"

#include <algorithm>
#include <limits>

namespace Image
{

ImageCache::ImageCache(const std::string& decoderPath, int32_t width, int32_t height, bool preferThumbnail)
    : FWidth(width), FHeight(height), FPreferThumbnail(preferThumbnail), FPool(decoderPath)
{
}

ImageCache::~ImageCache()
{
    while (!FItems.empty()) {
        // A copy, because removeImage still uses the name after erasing the entry that holds the
        // key.
        const std::string name = FItems.begin()->first;
        removeImage(name);
    }
}

void ImageCache::setMaxSize(uint32_t megabytes)
{
    FMaxSize = std::max(megabytes, kMinMaxSizeMB);
}

void ImageCache::setMaxSizeForImageCount(uint64_t count)
{
    // 64-bit: a large box times many images passes 4 GiB.
    const uint64_t pixels = uint64_t(std::max(FWidth, 0)) * uint64_t(std::max(FHeight, 0));
    // Two 31-bit sides and a 64-bit count can exceed 64 bits when multiplied, hence the wider
    // type.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(pixels) * count * 4;
    // Rounds up to whole units of 1048576 bytes: ten images of 256 x 256 need 2.5 and count as 3.
    const unsigned __int128 megabytes = (bytes + 0xFFFFF) >> 20;
    const uint32_t limited = megabytes > std::numeric_limits<uint32_t>::max()
                                 ? std::numeric_limits<uint32_t>::max()
                                 : static_cast<uint32_t>(megabytes);
    FMaxSize = std::max(limited, kMinMaxSizeMB);
}

void ImageCache::addImage(const std::string& name, const std::string& file, FileInf::EFileType type)
{
    // A known name keeps its file and type; changeFileName is the way to give it another path.
    if (FItems.count(name) != 0)
        return;
    KX_LOG_THIS(Log::llDebug) << "addImage " << name << " File " << file << " Type "
                              << FileInf::getFileTypeName(type) << " (" << static_cast<int32_t>(type) << ")";
    auto item = std::make_unique<Item>();
    item->FName = name;
    item->FFile = file;
    item->FFileType = type;
    FItems.emplace(name, std::move(item));
}

void ImageCache::changeFileName(const std::string& name, const std::string& file)
{
    const auto found = FItems.find(name);
    if (found != FItems.end()) {
        // Only later requests use the new path. A picture already held stays, and a request
        // already submitted was filled in with the old one.
        found->second->FFile = file;
        return;
    }
    KX_LOG_THIS(Log::llError) << "Could not find " << name << " in ItemsByName";
    KX_LOG_THIS(Log::llError) << "ItemsByName:";
    for (const auto& entry : FItems)
        KX_LOG_THIS(Log::llInfo) << entry.first;
}

void ImageCache::cancelRequest(Item& item)
{
    if (item.FPendingRequest == nullptr)
        return;
    FPool.cancel(item.FPendingRequest);
    // Without an entry here, a response that still arrives for this request is discarded by tick.
    FPendingRequests.erase(item.FPendingRequest);
    item.FPendingRequest = nullptr;
}

void ImageCache::moveToFront(Item& item)
{
    // The stored position means something only while FListed is set, so the flag is tested before
    // the position is used.
    if (item.FListed)
        FRecentlyUsed.erase(item.FListPosition);
    FRecentlyUsed.push_front(&item);
    item.FListPosition = FRecentlyUsed.begin();
    item.FListed = true;
}

// Leaves FCurrentSize alone; callers subtract the picture's size themselves while they still have
// it.
void ImageCache::unlist(Item& item)
{
    if (!item.FListed)
        return;
    FRecentlyUsed.erase(item.FListPosition);
    item.FListed = false;
}

void ImageCache::removeImage(const std::string& name)
{
    const auto found = FItems.find(name);
    if (found == FItems.end())
        return;
    Item& item = *found->second;
    // The request, the list entry and the size all have to go before the item is erased below, or
    // tick would follow a pointer to a destroyed item.
    cancelRequest(item);
    if (item.FImage) {
        FCurrentSize -= item.FImage->byteSize();
        unlist(item);
    }
    FNotify.erase(name);
    FItems.erase(found);
    KX_LOG_THIS(Log::llDebug) << "removed " << name;
}

void ImageCache::requestImageData(const std::string& name, const void*)
{
    const auto found = FItems.find(name);
    if (found == FItems.end())
        return;
    Item& item = *found->second;
    KX_LOG_THIS(Log::llDebug) << "requestImageData " << name;
    if (item.FImage)
        moveToFront(item);
    // A finished result, a failure included, is reported by the next tick without decoding again,
    // and a request still under way is not submitted twice.
    if (item.FHasResult || item.FPendingRequest != nullptr) {
        FNotify.insert(name);
        return;
    }
    ImageRequest request;
    request.FFile = item.FFile;
    request.FFileType = item.FFileType;
    // Only one pair of sizes is filled in. The same flag later selects the matching half of the
    // response, so the two choices must stay in step.
    if (FPreferThumbnail) {
        request.FFirstWidth = FWidth;
        request.FFirstHeight = FHeight;
    } else {
        request.FSecondWidth = FWidth;
        request.FSecondHeight = FHeight;
    }
    request.FPriority = 1;
    item.FPendingRequest = FPool.submit(request);
    // The request's address is the key by which tick finds the item for a response.
    FPendingRequests.emplace(item.FPendingRequest, &item);
}

void ImageCache::cancelImageData(const std::string& name)
{
    const auto found = FItems.find(name);
    if (found == FItems.end())
        return;
    KX_LOG_THIS(Log::llDebug) << "cancelImageData " << name;
    // Withdraws the request and any queued notice, but a picture already decoded stays in the
    // cache.
    cancelRequest(*found->second);
    FNotify.erase(name);
}

void ImageCache::touchImage(const std::string& name)
{
    const auto found = FItems.find(name);
    if (found != FItems.end() && found->second->FImage)
        moveToFront(*found->second);
}

void ImageCache::handleItemImageDataResponse(Item& item, ImageResponse& response)
{
    const EImageParseResult result = FPreferThumbnail ? response.FFirstResult : response.FSecondResult;
    // A reference into the response, so that the move below takes the picture out without copying
    // its pixels.
    std::unique_ptr<ImageBuffer>& image = FPreferThumbnail ? response.FFirstImage : response.FSecondImage;
    // An item re-requested after an expiry holds no image; one that still does (a response
    // can only answer the pending request) gives its old image up for the new one.
    if (item.FImage) {
        // Subtracted before the picture is released, since the size can no longer be read
        // afterwards.
        FCurrentSize -= item.FImage->byteSize();
        unlist(item);
        item.FImage.reset();
    }
    item.FImage = std::move(image);
    KX_LOG_THIS(Log::llDebug) << "handleItemImageDataResponse " << item.FName << " Result " << result;
    item.FResult = result;
    item.FHasResult = true;
    item.FPendingRequest = nullptr;
    if (item.FImage) {
        KX_LOG_THIS(Log::llDebug) << "Inserting " << item.FName << " in front";
        moveToFront(item);
        FCurrentSize += item.FImage->byteSize();
    }
    // A cancelled decode is recorded in the item but queues no notice.
    if (result != iprCanceled)
        FNotify.insert(item.FName);
}

void ImageCache::handleResponse(Item& item, std::unique_ptr<ImageResponse> response)
{
    if (item.FPendingRequest == response->FRequest.get())
        handleItemImageDataResponse(item, *response);
}

void ImageCache::tick()
{
    while (std::unique_ptr<ImageResponse> response = FPool.pollResponse()) {
        const auto pending = FPendingRequests.find(response->FRequest.get());
        if (pending == FPendingRequests.end()) {
            KX_LOG_THIS(Log::llDebug) << "No pending request for " << response->FRequest->FFile;
            continue;
        }
        Item* item = pending->second;
        // Erased before the response is handled, as the request it is keyed by goes away with the
        // response.
        FPendingRequests.erase(pending);
        handleResponse(*item, std::move(response));
    }

    std::set<std::string> notify;
    // The handler may request or cancel images while it is being called, which changes FNotify.
    // Looping over a separate set keeps that harmless, and names added meanwhile wait for the next
    // tick.
    notify.swap(FNotify);
    for (const std::string& name : notify) {
        // Looked up afresh for each name, because an earlier handler call may have removed the
        // item.
        const auto found = FItems.find(name);
        if (found == FItems.end())
            continue;
        Item& item = *found->second;
        if (item.FImage)
            moveToFront(item);
        KX_LOG_THIS(Log::llDebug) << "handleImageData " << name;
        // The picture remains the cache's property, and the loop below may already free it in this
        // same tick.
        if (FEventHandler != nullptr)
            FEventHandler->handleImageData(*this, name, item.FResult, item.FImage.get());
    }

    // Runs after the notices, whose pictures have just moved to the front and so go last. With a
    // limit of 100 MB and three pictures of 40 MB, the oldest goes and the loop stops at 80. A
    // single picture above the limit is dropped too.
    while (FCurrentSize > limitBytes() && !FRecentlyUsed.empty()) {
        Item& item = *FRecentlyUsed.back();
        KX_LOG_THIS(Log::llDebug) << "Expiring " << item.FName << " image data - " << FRecentlyUsed.size() - 1
                                  << " items left";
        unlist(item);
        FCurrentSize -= item.FImage->byteSize();
        item.FImage.reset();
        // Lets the next requestImageData decode the file again; the item itself stays registered.
        item.FHasResult = false;
        item.FResult = iprCanceled;
        if (FEventHandler != nullptr)
            FEventHandler->handleImageDataExpired(*this, item.FName);
    }
}

// Null for an unknown name and for an item without a picture. The pointer lasts only until the
// picture is expired, replaced or removed.
const ImageBuffer* ImageCache::image(const std::string& name) const
{
    const auto found = FItems.find(name);
    return found == FItems.end() ? nullptr : found->second->FImage.get();
}

EImageParseResult ImageCache::result(const std::string& name) const
{
    const auto found = FItems.find(name);
    // An unknown name gives the same answer as an expired picture.
    return found == FItems.end() ? iprCanceled : found->second->FResult;
}

bool ImageCache::isPending(const std::string& name) const
{
    const auto found = FItems.find(name);
    return found != FItems.end() && found->second->FPendingRequest != nullptr;
}

void ImageCache::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FWidth", FWidth);
    describer.field("FHeight", FHeight);
    describer.field("FPreferThumbnail", FPreferThumbnail);
    describer.field("FMaxSize", FMaxSize);
    describer.field("FCurrentSize", FCurrentSize);
}

}  // namespace Image
