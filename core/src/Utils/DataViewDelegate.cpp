/*
 * Passes position, geometry, hint and data calls unchanged to the view in FView. Each call
 * dereferences FView, so it must point to a live view. Offsets are not translated, and getData
 * returns the pointer the wrapped view gave.
 */
#include "Utils/DataViewDelegate.h"

namespace Utils
{

uint64_t DataViewDelegate::absolutePosition(uint64_t offset) const
{
    return FView->absolutePosition(offset);
}

void DataViewDelegate::hint(uint64_t offset) { FView->hint(offset); }

bool DataViewDelegate::isUnreadable(uint64_t offset, uint64_t length) { return FView->isUnreadable(offset, length); }

uint32_t DataViewDelegate::blockSize() const { return FView->blockSize(); }

uint64_t DataViewDelegate::blockCount() const { return FView->blockCount(); }

uint32_t DataViewDelegate::segmentLength() const { return FView->segmentLength(); }

uint64_t DataViewDelegate::segmentStart(uint64_t offset) const
{
    return FView->segmentStart(offset);
}

const uint8_t* DataViewDelegate::getData(uint64_t offset, uint32_t length)
{
    return FView->getData(offset, length);
}

}  // namespace Utils
