#pragma once
// The image list of the results window's thumbnail view: first four placeholders per file
// category (failed, generating, generating again for idle, unsupported: indexes 4 x c + 0..3),
// then one image per item whose thumbnail has arrived. An item's thumbnail is added once and
// stays until the manager goes, even when the cache lets the image expire. GUI thread only.

#include <map>
#include <memory>
#include <utility>

class wxImageList;

namespace QMApp
{
class ScanResult;
class ScanResultItem;
}  // namespace QMApp

class ThumbnailManager
{
public:
    /// The list at the thumbnail cache's image size, with the scan result's placeholders.
    explicit ThumbnailManager(QMApp::ScanResult& scanResult);
    ~ThumbnailManager();
    ThumbnailManager(const ThumbnailManager&) = delete;
    ThumbnailManager& operator=(const ThumbnailManager&) = delete;

    /// A loaded thumbnail is added, replacing an earlier record of the item.
    void addItemThumbnail(QMApp::ScanResultItem& item);
    /// A loaded thumbnail is added unless the item has one already (logged, not added twice).
    void itemThumbStateUpdated(QMApp::ScanResultItem& item);
    /// The item's own image, else the placeholder of its category and thumbnail state.
    [[nodiscard]] int getImageIndex(const QMApp::ScanResultItem& item);
    /// The item has its own image in the list.
    [[nodiscard]] bool hasItemImage(const QMApp::ScanResultItem& item) const;
    /// Forgets an item that leaves the scan result (its image stays in the list, unused).
    void forgetItem(const QMApp::ScanResultItem& item);
    [[nodiscard]] wxImageList* getImageList() const { return FImageList.get(); }

private:
    void addPlaceholders(QMApp::ScanResult& scanResult);

    std::map<const QMApp::ScanResultItem*, int> FItemImages;
    std::map<std::pair<int, int>, int> FPlaceholders;
    std::unique_ptr<wxImageList> FImageList;
};
