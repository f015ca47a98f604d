#pragma once
// What the scan result tells its one listener (the results window) about its items.

namespace QMApp
{

class ScanResultItem;

/// Every call comes on the GUI thread.
class ScanResultEventHandler
{
public:
    virtual ~ScanResultEventHandler() = default;
    /// A new item was appended.
    virtual void onItemAdded(ScanResultItem& item) = 0;
    /// The item's recovery state changed.
    virtual void onItemStateChanged(ScanResultItem& item) = 0;
    virtual void onThumbnailStateChanged(ScanResultItem& item) = 0;
    virtual void onPreviewStateChanged(ScanResultItem& item) = 0;
    /// The item is being removed; it is destroyed right after.
    virtual void onItemRemoved(ScanResultItem& item) = 0;
    virtual void onTargetFileNameChanged(ScanResultItem& item) = 0;
    /// Never raised by the scan result.
    virtual void onItemUpdated(ScanResultItem& item) = 0;
};

}  // namespace QMApp
