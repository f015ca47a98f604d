#pragma once
// The GUI thread's list of what the current scan found: one item per announced file, the
// register of target names, the two image caches and the placeholders. Needs wxWidgets
// (kx_engine_results).

#include "ErrorCodes/EResult.h"
#include "Image/ImageCacheEventHandler.h"

#include <wx/bitmap.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace Image
{
class ImageCache;
}
namespace Log
{
class ObjectDescriber;
}

namespace QMApp
{

class ScanResultEventHandler;
class ScanResultItem;
class ScanThreadEvent;

class ScanResult final : public Image::ImageCacheEventHandler
{
public:
    static constexpr int kCategoryCount = 7;
    /// The least the budgets hold when the configured one is too small or not a positive
    /// integer.
    static constexpr uint64_t kMinimumThumbnails = 40;
    static constexpr uint64_t kMinimumPreviews = 8;

    enum EPlaceholder
    {
        phPreviewIdle,
        phPreviewFailed,
        phPreviewUnsupported,
        phThumbnailIdle,
        phThumbnailFailed,
        phThumbnailUnsupported,
        phCount,
    };

    /// Budgets in MiB (-1 for a value that was not an integer), box sizes in pixels, and the
    /// decoder program for raw photos.
    ScanResult(int32_t thumbnailBudgetMB, int32_t thumbnailWidth, int32_t thumbnailHeight, int32_t previewBudgetMB,
               int32_t previewWidth, int32_t previewHeight, const std::string& decoderPath);
    ~ScanResult() override;
    ScanResult(const ScanResult&) = delete;
    ScanResult& operator=(const ScanResult&) = delete;

    /// The budget in MiB that a configured value gives (64-bit arithmetic): too little for 30
    /// thumbnails (5 previews), or not a positive integer, gives room for 40 (8).
    [[nodiscard]] static uint64_t effectiveBudget(int64_t budgetMB, int64_t width, int64_t height, uint64_t least,
                                                  uint64_t wanted);

    /// Kinds 0 and 1 add an item; 2 and 3 go to the item of the work file. The caller deletes
    /// the event afterwards; a completed event's work file is taken out of it.
    void handleScanThreadEvent(ScanThreadEvent& event);
    void addItem(ScanResultItem* item);
    void removeItem(ScanResultItem* item);
    /// Deletes every item (and every unsaved work file); generated names start at 1 again.
    void clear();
    [[nodiscard]] size_t getKeptCount() const;
    [[nodiscard]] ScanResultItem* findItem(const std::string& key) const;
    [[nodiscard]] const std::deque<std::unique_ptr<ScanResultItem>>& items() const { return FItems; }

    void notifyItemStateChanged(ScanResultItem& item);
    void notifyThumbnailStateChanged(ScanResultItem& item);
    void notifyPreviewStateChanged(ScanResultItem& item);
    void notifyTargetFileNameChanged(ScanResultItem& item);
    void notifyItemWorkFileNameChanged(ScanResultItem& item, const std::string& oldPath);

    [[nodiscard]] bool isTargetFileNameUsed(const std::string& name) const;
    void registerTargetFileName(const std::string& name, ScanResultItem* item);
    void unregisterTargetFileName(const std::string& name);
    /// The next number for generated names of a prefix and extension, from 1.
    [[nodiscard]] uint32_t nextFileCounter(const std::string& prefix, const std::string& extension);

    void requestThumbnail(ScanResultItem& item);
    void requestPreview(ScanResultItem& item);
    void cancelThumbnail(ScanResultItem& item);
    void cancelPreview(ScanResultItem& item);
    void touchThumbnail(ScanResultItem& item);
    void touchPreview(ScanResultItem& item);
    /// Every 50 ms on the GUI thread.
    void tickImageCaches();

    void handleImageData(Image::ImageCache& cache, const std::string& name, Image::EImageParseResult result,
                         const Image::ImageBuffer* image) override;
    void handleImageDataExpired(Image::ImageCache& cache, const std::string& name) override;

    void setPlaceholder(EPlaceholder which, int category, const wxBitmap& bitmap);
    [[nodiscard]] const wxBitmap& getPlaceholder(EPlaceholder which, int category) const;
    /// A copy of the bitmap at exactly the thumbnail size, the bitmap centred on it.
    [[nodiscard]] wxBitmap fitToThumbnailSize(const wxBitmap& bitmap) const;

    void setEventHandler(ScanResultEventHandler* handler) { FEventHandler = handler; }
    [[nodiscard]] ScanResultEventHandler* getEventHandler() const { return FEventHandler; }
    void setForceThumbSize(bool force) { FForceThumbSize = force; }
    [[nodiscard]] bool getForceThumbSize() const { return FForceThumbSize; }
    void setErrorCode(ErrorCodes::EResult code) { FErrorCode = code; }
    [[nodiscard]] ErrorCodes::EResult getErrorCode() const { return FErrorCode; }
    [[nodiscard]] Image::ImageCache& thumbnailCache() { return *FThumbnailCache; }
    [[nodiscard]] Image::ImageCache& previewCache() { return *FPreviewCache; }

    /// ForceThumbSize, ErrorCode.
    void describe(Log::ObjectDescriber& describer) const;

private:
    template <class Call>
    void notify(Call call, ScanResultItem& item);

    std::deque<std::unique_ptr<ScanResultItem>> FItems;
    std::unordered_map<std::string, ScanResultItem*> FItemsByKey;
    std::unordered_map<std::string, ScanResultItem*> FTargetFileNames;
    std::unordered_map<std::string, uint32_t> FFileCounters;
    bool FForceThumbSize = false;
    ScanResultEventHandler* FEventHandler = nullptr;
    std::unique_ptr<Image::ImageCache> FThumbnailCache;
    std::unique_ptr<Image::ImageCache> FPreviewCache;
    ErrorCodes::EResult FErrorCode = ErrorCodes::resOK;
    std::array<std::array<wxBitmap, kCategoryCount>, phCount> FPlaceholders;
};

}  // namespace QMApp
