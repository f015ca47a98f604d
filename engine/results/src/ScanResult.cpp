/*
 * Owns the items a scan finds and links them with the two image caches and the event handler. Scan
 * events enter through handleScanThreadEvent, which creates an item or passes the event to the
 * item with that work file name. Items report changes back here, and these go on to the handler;
 * image requests go to the thumbnail or preview cache, whose answers return by key. FItems owns
 * the items while the key and name maps hold plain pointers, so an item has to leave through
 * removeItem.
 */
#include "QMApp/ScanResult.h"

#include "FileInf/FileInformation.h"
#include "Image/ImageCache.h"
#include "Log/Log.h"
#include "QMApp/ScanResultEventHandler.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/ScanThreadEvent.h"
#include "Utils/UnicodeCaseMaps.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <limits>

namespace QMApp
{

// Returns a cache budget in MB. A configured value stands if it can hold `least` images, else the
// size for `wanted` images is used, rounded down. With 160 x 120 thumbnails and least 30 the need
// is 160 * 120 * 4 * 30 = 2304000 bytes: 16 MB stands, but 2 MB (2097152 bytes) is replaced.
// Negative sides count as 0.
uint64_t ScanResult::effectiveBudget(int64_t budgetMB, int64_t width, int64_t height, uint64_t least, uint64_t wanted)
{
    const uint64_t pixels = uint64_t(std::max<int64_t>(width, 0)) * uint64_t(std::max<int64_t>(height, 0));
    // 4 bytes per pixel: room for `least` images is needed, room for `wanted` is given.
    if (budgetMB > 0 && uint64_t(budgetMB) << 20 >= pixels * 4 * least)
        return uint64_t(budgetMB);
    return pixels * 4 * wanted >> 20;
}

ScanResult::ScanResult(int32_t thumbnailBudgetMB, int32_t thumbnailWidth, int32_t thumbnailHeight,
                       int32_t previewBudgetMB, int32_t previewWidth, int32_t previewHeight,
                       const std::string& decoderPath)
{
    const auto toMB = [](uint64_t budget) {
        // Saturates, because a plain cast would wrap a huge budget to a small one.
        return static_cast<uint32_t>(std::min<uint64_t>(budget, std::numeric_limits<uint32_t>::max()));
    };
    FThumbnailCache = std::make_unique<Image::ImageCache>(decoderPath, thumbnailWidth, thumbnailHeight, true);
    FThumbnailCache->setMaxSize(
        toMB(effectiveBudget(thumbnailBudgetMB, thumbnailWidth, thumbnailHeight, 30, kMinimumThumbnails)));
    FThumbnailCache->setEventHandler(this);
    FThumbnailCache->pool().setThreadCount(1);
    FPreviewCache = std::make_unique<Image::ImageCache>(decoderPath, previewWidth, previewHeight, false);
    FPreviewCache->setMaxSize(toMB(effectiveBudget(previewBudgetMB, previewWidth, previewHeight, 5, kMinimumPreviews)));
    FPreviewCache->setEventHandler(this);
    FPreviewCache->pool().setThreadCount(1);
}

ScanResult::~ScanResult()
{
    // The order matters: without handlers the caches cannot call back into a half destroyed
    // object, and with the cache pointers null removeItem skips the caches while clear deletes the
    // items.
    FThumbnailCache->setEventHandler(nullptr);
    FPreviewCache->setEventHandler(nullptr);
    FThumbnailCache.reset();
    FPreviewCache.reset();
    clear();
}

void ScanResult::describe(Log::ObjectDescriber& describer) const
{
    describer.field("ForceThumbSize", FForceThumbSize);
    describer.field("ErrorCode", static_cast<int32_t>(FErrorCode));
}

template <class Call>
void ScanResult::notify(Call call, ScanResultItem& item)
{
    if (FEventHandler)
        (FEventHandler->*call)(item);
}

// An event whose work file name matches no item is dropped. A completed event is changed by this
// call: the item moves the file and the file information out of it.
void ScanResult::handleScanThreadEvent(ScanThreadEvent& event)
{
    switch (event.FKind) {
    case steFileRecoverableContent:
    case steFileRecoverableFileSystem:
        // The item adds itself and is owned through FItems from then on.
        (void)new ScanResultItem(*this, event);
        break;
    case steFileRecoveryCanceled: {
        auto& canceled = static_cast<ScanThreadEventFileRecoveryCanceled&>(event);
        if (ScanResultItem* item = findItem(canceled.FWorkFileName))
            item->handleRecoveryCanceledEvent(canceled);
        break;
    }
    case steFileRecoveryCompleted: {
        auto& completed = static_cast<ScanThreadEventFileRecoveryCompleted&>(event);
        if (ScanResultItem* item = findItem(completed.FWorkFileName))
            item->handleRecoveryCompletedEvent(completed);
        break;
    }
    default: break;
    }
}

void ScanResult::addItem(ScanResultItem* item)
{
    FItems.emplace_back(item);
    FItemsByKey[item->FKey] = item;
    notify(&ScanResultEventHandler::onItemAdded, *item);
}

// Called by the item's destructor before its members are gone, so they can still be read here. A
// handler of onItemRemoved gets the same dying item and must not keep the reference.
void ScanResult::removeItem(ScanResultItem* item)
{
    FItemsByKey.erase(item->FKey);
    if (!item->FTargetFileName.empty() && isTargetFileNameUsed(item->FTargetFileName))
        unregisterTargetFileName(item->FTargetFileName);
    const auto found = std::find_if(FItems.begin(), FItems.end(), [&](const auto& owned) { return owned.get() == item; });
    if (found != FItems.end()) {
        // The item is being destroyed by its owner already: give up ownership without deleting.
        (void)found->release();
        FItems.erase(found);
    }
    // Mirrors notifyItemStateChanged, which adds the images at irsRecovered. The pointers are null
    // while the result itself is being destroyed.
    if (FThumbnailCache && FPreviewCache && item->FRecoveryState == irsRecovered) {
        FThumbnailCache->removeImage(item->FKey);
        FPreviewCache->removeImage(item->FKey);
    }
    notify(&ScanResultEventHandler::onItemRemoved, *item);
}

void ScanResult::clear()
{
    while (!FItems.empty()) {
        // The item's destructor removes it from FItems through removeItem.
        ScanResultItem* item = FItems.back().get();
        delete item;
    }
    FFileCounters.clear();
}

size_t ScanResult::getKeptCount() const
{
    return static_cast<size_t>(std::count_if(FItems.begin(), FItems.end(), [](const auto& item) { return item->FKeep; }));
}

// Looks up by FKey, the work file name the item was created with. It stays the same when
// FWorkFileName changes, so late cache answers still find their item. Returns null for an unknown
// key.
ScanResultItem* ScanResult::findItem(const std::string& key) const
{
    const auto found = FItemsByKey.find(key);
    return found == FItemsByKey.end() ? nullptr : found->second;
}

// Puts a recovered item into both caches before the handler hears of it, so that the handler can
// ask for its images at once.
void ScanResult::notifyItemStateChanged(ScanResultItem& item)
{
    if (item.FRecoveryState == irsRecovered) {
        const FileInf::EFileType type = item.getFileInformation().getFileType();
        FThumbnailCache->addImage(item.FKey, item.FWorkFileName, type);
        FPreviewCache->addImage(item.FKey, item.FWorkFileName, type);
    }
    notify(&ScanResultEventHandler::onItemStateChanged, item);
}

void ScanResult::notifyThumbnailStateChanged(ScanResultItem& item)
{
    notify(&ScanResultEventHandler::onThumbnailStateChanged, item);
}

void ScanResult::notifyPreviewStateChanged(ScanResultItem& item)
{
    notify(&ScanResultEventHandler::onPreviewStateChanged, item);
}

void ScanResult::notifyTargetFileNameChanged(ScanResultItem& item)
{
    notify(&ScanResultEventHandler::onTargetFileNameChanged, item);
}

void ScanResult::notifyItemWorkFileNameChanged(ScanResultItem& item, const std::string& oldPath)
{
    KX_LOG_THIS(Log::llDebug) << "Work File Name changed for " << item.FKey << ": " << oldPath << " -> "
                              << item.FWorkFileName;
    FPreviewCache->changeFileName(item.FKey, item.FWorkFileName);
    FThumbnailCache->changeFileName(item.FKey, item.FWorkFileName);
}

// Names are compared in lower case, so IMG.JPG and img.jpg clash. This keeps two items off one
// file where the file system ignores case.
bool ScanResult::isTargetFileNameUsed(const std::string& name) const
{
    return FTargetFileNames.count(Utils::unicodeToLower(name)) != 0;
}

void ScanResult::registerTargetFileName(const std::string& name, ScanResultItem* item)
{
    FTargetFileNames.emplace(Utils::unicodeToLower(name), item);
}

void ScanResult::unregisterTargetFileName(const std::string& name)
{
    FTargetFileNames.erase(Utils::unicodeToLower(name));
}

// Counts separately for each prefix and extension: a new pair starts at 0 and yields 1, so
// File001.jpg and File001.png can both occur.
uint32_t ScanResult::nextFileCounter(const std::string& prefix, const std::string& extension)
{
    return ++FFileCounters[prefix + ";" + extension];
}

void ScanResult::requestThumbnail(ScanResultItem& item)
{
    FThumbnailCache->requestImageData(item.FKey);
}

void ScanResult::requestPreview(ScanResultItem& item)
{
    FPreviewCache->requestImageData(item.FKey);
}

void ScanResult::cancelThumbnail(ScanResultItem& item)
{
    FThumbnailCache->cancelImageData(item.FKey);
}

void ScanResult::cancelPreview(ScanResultItem& item)
{
    FPreviewCache->cancelImageData(item.FKey);
}

void ScanResult::touchThumbnail(ScanResultItem& item)
{
    FThumbnailCache->touchImage(item.FKey);
}

void ScanResult::touchPreview(ScanResultItem& item)
{
    FPreviewCache->touchImage(item.FKey);
}

void ScanResult::tickImageCaches()
{
    FThumbnailCache->tick();
    FPreviewCache->tick();
}

// The item may have been removed since it asked; its answer is then dropped. The cache's address
// tells which of the two images is meant.
void ScanResult::handleImageData(Image::ImageCache& cache, const std::string& name, Image::EImageParseResult result,
                                 const Image::ImageBuffer* image)
{
    ScanResultItem* item = findItem(name);
    if (!item)
        return;
    if (&cache == FThumbnailCache.get())
        item->handleThumbnailResult(result, image);
    else
        item->handlePreviewResult(result, image);
}

void ScanResult::handleImageDataExpired(Image::ImageCache& cache, const std::string& name)
{
    ScanResultItem* item = findItem(name);
    if (!item)
        return;
    if (&cache == FThumbnailCache.get())
        item->clearThumbnail();
    else
        item->clearPreview();
}

void ScanResult::setPlaceholder(EPlaceholder which, int category, const wxBitmap& bitmap)
{
    if (which < 0 || which >= phCount || category < 0 || category >= kCategoryCount)
        return;
    FPlaceholders[which][category] = fitToThumbnailSize(bitmap);
}

const wxBitmap& ScanResult::getPlaceholder(EPlaceholder which, int category) const
{
    if (which < 0 || which >= phCount || category < 0 || category >= kCategoryCount)
        return wxNullBitmap;
    return FPlaceholders[which][category];
}

// Centres the bitmap without scaling. A 48 x 48 icon in a 160 x 120 box is drawn at (56, 36); a
// 200 pixel wide one starts at -20 and loses 20 pixels on both sides. An invalid bitmap or one of
// the right size comes back unchanged.
wxBitmap ScanResult::fitToThumbnailSize(const wxBitmap& bitmap) const
{
    const int width = FThumbnailCache->width();
    const int height = FThumbnailCache->height();
    if (!bitmap.IsOk() || (bitmap.GetWidth() == width && bitmap.GetHeight() == height))
        return bitmap;
    wxBitmap canvas(width, height, bitmap.GetDepth());
    {
        wxMemoryDC dc(canvas);
        dc.DrawBitmap(bitmap, (width - bitmap.GetWidth()) / 2, (height - bitmap.GetHeight()) / 2, false);
    }
    return canvas;
}

}  // namespace QMApp
