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

}  // namespace

ThumbnailManager::ThumbnailManager(QMApp::ScanResult& scanResult)
    : FImageList(std::make_unique<wxImageList>(scanResult.thumbnailCache().width(),
                                               scanResult.thumbnailCache().height(), true, 1))
{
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
    const wxSize size = FImageList->GetSize();
    const wxBitmap blank(std::max(size.GetWidth(), 1), std::max(size.GetHeight(), 1));
    for (int category = 0; category < ScanResult::kCategoryCount; ++category) {
        // Idle shows the generating image too: the request is on its way as soon as the row
        // is drawn in this view.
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
            FPlaceholders[{category, state}] = FImageList->Add(bitmap.IsOk() ? bitmap : blank);
        }
    }
}

void ThumbnailManager::addItemThumbnail(QMApp::ScanResultItem& item)
{
    if (item.FThumbnailState != QMApp::iisLoaded)
        return;
    FItemImages[&item] = FImageList->Add(item.getThumbnail());
}

void ThumbnailManager::itemThumbStateUpdated(QMApp::ScanResultItem& item)
{
    if (item.FThumbnailState != QMApp::iisLoaded)
        return;
    if (FItemImages.contains(&item)) {
        KX_LOG_THIS(Log::llInfo) << "Already have " << item.FTargetFileName << " in thumbnail list";
        return;
    }
    FItemImages[&item] = FImageList->Add(item.getThumbnail());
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

void ThumbnailManager::forgetItem(const QMApp::ScanResultItem& item)
{
    FItemImages.erase(&item);
}
