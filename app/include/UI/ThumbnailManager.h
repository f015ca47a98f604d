#pragma once
// The image list of the results window's thumbnail view: first four placeholders per file
// category (failed, generating, generating again for idle, unsupported: indexes 4 x c + 0..3),
// then one slot per item whose thumbnail is shown. An item holds its slot while it holds its
// picture: when it lets the picture go (its thumbnail is no longer loaded: the cache let the
// image go, or the window gave the picture up when the row left the view), the slot shows a
// blank again and serves the next thumbnail. The list shares each picture with its item
// rather than copying it. GUI thread only.

#include <wx/bitmap.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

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

    /// A loaded thumbnail takes a slot, or replaces the picture in the item's slot.
    void addItemThumbnail(QMApp::ScanResultItem& item);
    /// A loaded thumbnail takes a slot unless the item has one already (logged, not added
    /// twice); an item whose thumbnail is no longer loaded gives its slot back.
    void itemThumbStateUpdated(QMApp::ScanResultItem& item);
    /// The item's own image, else the placeholder of its category and thumbnail state.
    [[nodiscard]] int getImageIndex(const QMApp::ScanResultItem& item);
    /// The item has its own image in the list.
    [[nodiscard]] bool hasItemImage(const QMApp::ScanResultItem& item) const;
    /// An item that leaves the scan result gives its slot back.
    void forgetItem(const QMApp::ScanResultItem& item);
    /// Slots that hold an item's picture now.
    [[nodiscard]] size_t heldImageCount() const { return FItemImages.size(); }
    /// The items whose pictures the list holds now.
    [[nodiscard]] std::vector<const QMApp::ScanResultItem*> heldItems() const;
    [[nodiscard]] wxImageList* getImageList() const { return FImageList.get(); }

private:
    void addPlaceholders(QMApp::ScanResult& scanResult);
    /// A free slot holding the picture, or a new one at the end of the list.
    [[nodiscard]] int takeSlot(const wxBitmap& picture);
    void releaseSlot(const QMApp::ScanResultItem& item);

    std::map<const QMApp::ScanResultItem*, int> FItemImages;
    std::map<std::pair<int, int>, int> FPlaceholders;
    /// Slots whose item let its picture go; they show FBlank until they are taken again.
    std::vector<int> FFreeSlots;
    /// One picture at the list's size shared by every free slot.
    wxBitmap FBlank;
    std::unique_ptr<wxImageList> FImageList;
};
