#include "UI/ThumbnailManager.h"

#include "FileInf/FileInformation.h"
#include "Image/ImageCache.h"
#include "Log/Log.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"

#include <wx/imaglist.h>

#include <algorithm>

namespace
{

/// The item's category for the placeholders: its file information's, 0 to 6.
int categoryOf(const QMApp::ScanResultItem& item)
{
    const int category = item.FFileInformation ? static_cast<int>(item.getFileInformation().getCategory())
                                               : static_cast<int>(FileInf::getFileTypeCategory(item.FFileType));
    return category >= 0 && category < QMApp::ScanResult::kCategoryCount ? category
                                                                           : QMApp::ScanResult::kCategoryCount - 1;
}

/// A transparent picture of the size. With its own alpha the image list keeps it as it is
/// (a picture without alpha would get a mask, a copy of its own, in every slot).
wxBitmap blankPicture(const wxSize& size)
{
    wxBitmap blank(std::max(size.GetWidth(), 1), std::max(size.GetHeight(), 1), 32);
    blank.UseAlpha();
    return blank;
}

}  // namespace

ThumbnailManager::ThumbnailManager(QMApp::ScanResult& scanResult)
    : FImageList(std::make_unique<wxImageList>(scanResult.thumbnailCache().width(),
                                               scanResult.thumbnailCache().height(), true, 1))
{
    FBlank = blankPicture(FImageList->GetSize());
    addPlaceholders(scanResult);
}

ThumbnailManager::~ThumbnailManager()
{
    FItemImages.clear();
    FPlaceholders.clear();
}

void ThumbnailManager::addPlaceholders(QMApp::ScanResult& scanResult)
{
    using QMApp::ScanResult;
    for (int category = 0; category < ScanResult::kCategoryCount; ++category) {
        // Idle shows the generating image too: the request is on its way as soon as the row
        // is in view.
        const std::pair<QMApp::EItemImageState, ScanResult::EPlaceholder> kinds[] = {
            {QMApp::iisFailed, ScanResult::phThumbnailFailed},
            {QMApp::iisGenerating, ScanResult::phThumbnailIdle},
            {QMApp::iisIdle, ScanResult::phThumbnailIdle},
            {QMApp::iisUnsupported, ScanResult::phThumbnailUnsupported},
        };
        for (const auto& [state, placeholder] : kinds) {
            // A placeholder the OEM data does not give is an empty bitmap: a blank image keeps
            // the indexes of the others where they belong.
            const wxBitmap& bitmap = scanResult.getPlaceholder(placeholder, category);
            FPlaceholders[{category, state}] = FImageList->Add(bitmap.IsOk() ? bitmap : FBlank);
        }
    }
}

int ThumbnailManager::takeSlot(const wxBitmap& picture)
{
    if (FFreeSlots.empty())
        return FImageList->Add(picture);
    const int slot = FFreeSlots.back();
    FFreeSlots.pop_back();
    FImageList->Replace(slot, picture);
    return slot;
}

void ThumbnailManager::releaseSlot(const QMApp::ScanResultItem& item)
{
    const auto found = FItemImages.find(&item);
    if (found == FItemImages.end())
        return;
    // The list lets go of the picture; the slot keeps its index for the next one.
    FImageList->Replace(found->second, FBlank);
    FFreeSlots.push_back(found->second);
    FItemImages.erase(found);
}

void ThumbnailManager::addItemThumbnail(QMApp::ScanResultItem& item)
{
    if (item.FThumbnailState != QMApp::iisLoaded)
        return;
    if (const auto found = FItemImages.find(&item); found != FItemImages.end()) {
        FImageList->Replace(found->second, item.getThumbnail());
        return;
    }
    FItemImages[&item] = takeSlot(item.getThumbnail());
}

void ThumbnailManager::itemThumbStateUpdated(QMApp::ScanResultItem& item)
{
    if (item.FThumbnailState != QMApp::iisLoaded) {
        releaseSlot(item);
        return;
    }
    if (FItemImages.contains(&item)) {
        KX_LOG_THIS(Log::llInfo) << "Already have " << item.FTargetFileName << " in thumbnail list";
        return;
    }
    FItemImages[&item] = takeSlot(item.getThumbnail());
}

int ThumbnailManager::getImageIndex(const QMApp::ScanResultItem& item)
{
    if (const auto found = FItemImages.find(&item); found != FItemImages.end())
        return found->second;
    // A state without a placeholder (Loaded before its image arrived) shows the first image.
    return FPlaceholders.try_emplace({categoryOf(item), item.FThumbnailState}, 0).first->second;
}

bool ThumbnailManager::hasItemImage(const QMApp::ScanResultItem& item) const
{
    return FItemImages.contains(&item);
}

std::vector<const QMApp::ScanResultItem*> ThumbnailManager::heldItems() const
{
    std::vector<const QMApp::ScanResultItem*> items;
    items.reserve(FItemImages.size());
    for (const auto& [item, slot] : FItemImages)
        items.push_back(item);
    return items;
}

void ThumbnailManager::forgetItem(const QMApp::ScanResultItem& item) { releaseSlot(item); }
