#pragma once
// A view that forwards to another view: the base of the file-system analyzers, which are views
// themselves. Searches and descriptions are the base's, so they read through the forwarding.

#include "Utils/DataView.h"

namespace Utils
{

class DataViewDelegate : public DataView
{
public:
    /// view is not owned; the creator keeps it alive longer than the delegate.
    explicit DataViewDelegate(DataView* view) : FView(view) {}

    uint64_t absolutePosition(uint64_t offset) const override;
    void hint(uint64_t offset) override;
    uint32_t blockSize() const override;
    uint64_t blockCount() const override;
    uint32_t segmentLength() const override;
    uint64_t segmentStart(uint64_t offset) const override;
    const uint8_t* getData(uint64_t offset, uint32_t length) override;
    bool isUnreadable(uint64_t offset, uint64_t length) override;

    DataView* view() const { return FView; }

protected:
    DataView* FView;
};

}  // namespace Utils
