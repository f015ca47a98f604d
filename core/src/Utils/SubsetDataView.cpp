#include "Utils/SubsetDataView.h"

#include "Log/ObjectDescriber.h"

#include <algorithm>
#include <cstring>

namespace Utils
{

namespace
{
constexpr size_t InitialPaddingCapacity = 4096;

uint64_t ceilBlocks(uint64_t bytes, uint32_t blockSize)
{
    if (blockSize == 0)
        return 0;
    return bytes / blockSize + (bytes % blockSize != 0 ? 1 : 0);
}
}  // namespace

SubsetDataView::SubsetDataView(DataView* view, uint64_t begin, uint64_t end)
    : FView(view), FOffset(begin), FEndOffset(std::min(end, view->size()))
{
    FBlockCount = FEndOffset > FOffset ? ceilBlocks(FEndOffset - FOffset, FView->blockSize()) : 0;
    // The padding buffer is reserved on first use: most windows never need it, and one is made
    // for every candidate a carver examines.
}

SubsetDataView::~SubsetDataView() = default;

uint64_t SubsetDataView::absolutePosition(uint64_t offset) const
{
    return FView->absolutePosition(FOffset) + offset;
}

void SubsetDataView::hint(uint64_t offset) { FView->hint(offset); }

uint32_t SubsetDataView::blockSize() const { return FView->blockSize(); }

uint64_t SubsetDataView::blockCount() const { return FBlockCount; }

uint32_t SubsetDataView::segmentLength() const { return FView->segmentLength(); }

uint64_t SubsetDataView::segmentStart(uint64_t offset) const
{
    return FView->segmentStart(offset + FOffset) - FOffset;
}

uint64_t SubsetDataView::scanFor(const uint8_t* pattern, uint32_t length, uint64_t begin,
                                 uint64_t end)
{
    end = std::min(end, size());
    if (begin > end)
        return NotFound;
    uint64_t viewBegin, viewEnd;
    if (__builtin_add_overflow(begin, FOffset, &viewBegin))
        return NotFound;
    if (__builtin_add_overflow(end, FOffset, &viewEnd))
        viewEnd = NotFound;  // the view underneath lowers it to its own size
    const uint64_t found = scanUnderlying(pattern, length, viewBegin, viewEnd);
    if (found == NotFound || found < FOffset)
        return NotFound;
    return found - FOffset;
}

uint64_t SubsetDataView::scanUnderlying(const uint8_t* pattern, uint32_t length, uint64_t begin,
                                        uint64_t end)
{
    return FView->scanFor(pattern, length, begin, end);
}

bool SubsetDataView::isCancelled() const { return false; }

bool SubsetDataView::isUnreadable(uint64_t offset, uint64_t length)
{
    const uint64_t windowSize = FEndOffset > FOffset ? FEndOffset - FOffset : 0;
    if (offset >= windowSize || length == 0)
        return false;
    return FView->isUnreadable(FOffset + offset, std::min(length, windowSize - offset));
}

void SubsetDataView::describe(Log::ObjectDescriber& describer) const
{
    DataView::describe(describer);
    const uint32_t block = blockSize();
    describer.field("FView", FView);
    describer.field("FOffset", FOffset);
    describer.field("FEndOffset", FEndOffset);
    describer.field("BeginBlock", block ? FOffset / block : 0);
    describer.field("EndBlock", block ? FEndOffset / block : 0);
}

const uint8_t* SubsetDataView::getData(uint64_t offset, uint32_t length)
{
    // A request that leaves the window is refused before the view underneath is asked, so a
    // parser can never see its neighbour's bytes beyond its window's rounded-up last block.
    const uint64_t windowSize = size();
    if (offset > windowSize || length > windowSize - offset)
        return nullptr;
    uint64_t start;
    if (__builtin_add_overflow(FOffset, offset, &start))
        return nullptr;
    if (const uint8_t* data = FView->getData(start, length))
        return data;

    // Only a request that runs past the end of the view underneath, but stays inside this
    // window's rounded-up last block, is served: from the padding buffer.
    uint64_t stop;
    if (__builtin_add_overflow(start, uint64_t(length), &stop))
        return nullptr;
    const uint64_t viewSize = FView->size();
    if (stop < viewSize)
        return nullptr;  // the bytes exist underneath; the view failed for its own reasons

    if (start >= FBufferStart && start - FBufferStart <= FBuffer.size() &&
        length <= FBuffer.size() - (start - FBufferStart))
        return FBuffer.data() + (start - FBufferStart);

    const uint64_t present = start < viewSize ? viewSize - start : 0;
    if (FBuffer.capacity() == 0)
        FBuffer.reserve(InitialPaddingCapacity);
    FBuffer.clear();
    if (present > 0) {
        const uint8_t* data = FView->getData(start, static_cast<uint32_t>(present));
        if (!data)
            return nullptr;
        FBuffer.assign(data, data + present);
    }
    FBuffer.resize(length, 0);
    FBufferStart = start;
    return FBuffer.data();
}

}  // namespace Utils
