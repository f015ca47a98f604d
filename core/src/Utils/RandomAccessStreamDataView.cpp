/*
 * Gives pointer access to the bytes of a stream through one buffered window. getData answers from
 * the window if it holds the whole request, and otherwise has refill load a new one from the block
 * that contains the offset. The segment calls divide the data into pieces of at most half a
 * window. A returned pointer lasts until the next refill, which reuses the buffer.
 */
#include "Utils/RandomAccessStreamDataView.h"

#include "Utils/RandomAccessStream.h"

#include <algorithm>
#include <cstring>

namespace Utils
{

RandomAccessStreamDataView::RandomAccessStreamDataView(RandomAccessStream* stream)
    : FStream(stream)
{
    const uint64_t size = stream->size();
    FSize = size == RandomAccessStream::kUnknownPosition ? 0 : size;
    FBlockCount = FSize / BlockBytes + (FSize % BlockBytes != 0 ? 1 : 0);
}

RandomAccessStreamDataView::~RandomAccessStreamDataView() = default;

uint32_t RandomAccessStreamDataView::segmentLength() const
{
    const uint64_t half = uint64_t(WindowBlocks) * BlockBytes / 2;
    return static_cast<uint32_t>(std::min(FBlockCount * BlockBytes, half));
}

uint64_t RandomAccessStreamDataView::segmentStart(uint64_t offset) const
{
    const uint32_t segment = segmentLength();
    // With segments of 4096 bytes, offset 10000 gives 10000 / 4096 = 2 and a start of 8192;
    // without data the result is 0 instead of a division by zero.
    return segment == 0 ? 0 : offset / segment * segment;
}

bool RandomAccessStreamDataView::refill(uint64_t firstBlock)
{
    // Emptied first, so a failed load leaves nothing that getData could take for valid data.
    FWindow.clear();
    FWindowFirstBlock = firstBlock;
    const uint64_t blocks = std::min<uint64_t>(WindowBlocks, FBlockCount - firstBlock);
    const uint64_t start = firstBlock * BlockBytes;
    // Only the bytes that exist are read; the rest of the last block stays zero.
    const uint64_t present = std::min(blocks * BlockBytes, FSize - start);
    if (start > uint64_t(INT64_MAX) || FStream->seek(static_cast<int64_t>(start), 0) != start)
        return false;
    FWindow.resize(blocks * BlockBytes, 0);
    const uint32_t got = FStream->read(FWindow.data(), static_cast<uint32_t>(present));
    if (got == 0) {
        FWindow.clear();
        return false;
    }
    if (got < present)
        FWindow.resize(got);  // the stream shrank: only what arrived is served
    return true;
}

const uint8_t* RandomAccessStreamDataView::getData(uint64_t offset, uint32_t length)
{
    // This check also keeps firstBlock in refill below FBlockCount, so the subtraction there can't
    // wrap.
    if (offset >= FBlockCount * BlockBytes)
        return nullptr;
    const auto holds = [&]() {
        const uint64_t windowStart = FWindowFirstBlock * BlockBytes;
        // Compares by subtraction, so no sum of offset and length can overflow.
        return offset >= windowStart && offset - windowStart <= FWindow.size() &&
               length <= FWindow.size() - (offset - windowStart);
    };
    if (FWindow.empty() || !holds()) {
        if (!refill(offset / BlockBytes))
            return nullptr;
        if (!holds())
            return nullptr;
    }
    return FWindow.data() + (offset - FWindowFirstBlock * BlockBytes);
}

}  // namespace Utils
