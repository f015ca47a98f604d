#pragma once
// Decoded images of one size class for the GUI thread, within a byte budget.

#include "FileInf/EFileType.h"
#include "Image/EImageParseResult.h"
#include "Image/ImageProducerPool.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace Image
{

class ImageBuffer;
class ImageCacheEventHandler;
struct ImageRequest;
struct ImageResponse;

/// Images registered by name with the file to decode and its type. On request the cache
/// hands the decoding to its producer pool, takes the finished images in tick(), keeps them
/// within its budget by dropping the least recently used, and reports results and expiries
/// to its event handler. Every operation runs on the GUI thread; images are plain 32-bit
/// buffers (ImageBuffer), which the GUI turns into its own bitmaps.
///
/// A thumbnail cache (prefer-thumbnail true) asks for images in thumbnail mode (embedded
/// thumbnails first), a preview cache in preview mode (full decodes first); both fit the
/// images into the cache's box.
class ImageCache
{
public:
    /// The default budget in MiB.
    static constexpr uint32_t kDefaultMaxSizeMB = 128;
    /// The smallest budget in MiB.
    static constexpr uint32_t kMinMaxSizeMB = 4;

    ImageCache(const std::string& decoderPath, int32_t width, int32_t height, bool preferThumbnail);
    /// Removes every item, then stops the producer pool.
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    /// The budget in MiB; below kMinMaxSizeMB counts as kMinMaxSizeMB.
    void setMaxSize(uint32_t megabytes);
    /// A budget that holds n images of the box at 4 bytes per pixel, in whole MiB.
    void setMaxSizeForImageCount(uint64_t count);
    [[nodiscard]] uint32_t getMaxSize() const { return FMaxSize; }
    /// Bytes of all images held.
    [[nodiscard]] uint64_t getCurrentSize() const { return FCurrentSize; }
    [[nodiscard]] uint64_t getCurrentSizeMB() const { return FCurrentSize >> 20; }

    /// The handler that tick() reports to (not owned; null for none).
    void setEventHandler(ImageCacheEventHandler* handler) { FEventHandler = handler; }

    /// Registers a name with its file and type; a name already registered is left as it is.
    void addImage(const std::string& name, const std::string& file, FileInf::EFileType type);
    /// The file a registered name decodes from (the work file moved when it was saved).
    void changeFileName(const std::string& name, const std::string& file);
    /// Forgets a name with its image and cancels its request; the handler is not told.
    void removeImage(const std::string& name);
    /// Asks for the image of a name: a known result is reported at the next tick, else the
    /// file is handed to a producer. The requester is not used.
    void requestImageData(const std::string& name, const void* requester = nullptr);
    /// Withdraws the request of a name; an image already held stays.
    void cancelImageData(const std::string& name);
    /// Marks the image of a name as just used, so it expires last.
    void touchImage(const std::string& name);

    /// Called every 50 ms: takes finished responses, reports the results waiting for it and
    /// expires the least recently used images while over budget.
    void tick();

    /// The image held for a name, or null.
    [[nodiscard]] const ImageBuffer* image(const std::string& name) const;
    /// The last result of a name (Canceled before the first and after an expiry); Canceled
    /// for an unknown name.
    [[nodiscard]] EImageParseResult result(const std::string& name) const;
    [[nodiscard]] bool isPending(const std::string& name) const;

    [[nodiscard]] ImageProducerPool& pool() { return FPool; }
    [[nodiscard]] int32_t width() const { return FWidth; }
    [[nodiscard]] int32_t height() const { return FHeight; }
    void describe(Log::ObjectDescriber& describer) const;

private:
    struct Item
    {
        std::string FName;
        std::string FFile;
        FileInf::EFileType FFileType = FileInf::ftUnknown;
        bool FHasResult = false;
        std::unique_ptr<ImageBuffer> FImage;
        ImageRequest* FPendingRequest = nullptr;
        EImageParseResult FResult = iprCanceled;
        std::list<Item*>::iterator FListPosition;
        bool FListed = false;
    };

    void handleItemImageDataResponse(Item& item, ImageResponse& response);
    void handleResponse(Item& item, std::unique_ptr<ImageResponse> response);
    void cancelRequest(Item& item);
    void moveToFront(Item& item);
    void unlist(Item& item);
    [[nodiscard]] uint64_t limitBytes() const { return uint64_t(FMaxSize) << 20; }

    int32_t FWidth;
    int32_t FHeight;
    bool FPreferThumbnail;
    uint32_t FMaxSize = kDefaultMaxSizeMB;
    uint64_t FCurrentSize = 0;
    ImageProducerPool FPool;
    ImageCacheEventHandler* FEventHandler = nullptr;
    std::map<std::string, std::unique_ptr<Item>> FItems;
    std::map<ImageRequest*, Item*> FPendingRequests;
    std::list<Item*> FRecentlyUsed;
    std::set<std::string> FNotify;
};

}  // namespace Image
