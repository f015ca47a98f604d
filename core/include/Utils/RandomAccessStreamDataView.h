#pragma once
// A data view over a stream (a file or a memory block), so that file-type identification reads
// files through the same interface as devices. Reads are served from a window of up to 1 MiB
// of consecutive 512-byte blocks.

#include "Utils/DataView.h"

#include <vector>

namespace Utils
{

class RandomAccessStream;

class RandomAccessStreamDataView : public DataView
{
public:
    /// stream is not owned; its size is taken once, here.
    explicit RandomAccessStreamDataView(RandomAccessStream* stream);
    ~RandomAccessStreamDataView() override;

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    void hint(uint64_t) override {}
    uint32_t blockSize() const override { return BlockBytes; }
    uint64_t blockCount() const override { return FBlockCount; }
    /// Half the window (512 KiB), or the whole view when it is smaller; 0 for an empty stream.
    uint32_t segmentLength() const override;
    uint64_t segmentStart(uint64_t offset) const override;
    /// The bytes from the window, refilled from the stream when the span is not inside it.
    /// The last block reads as the data followed by zeros. Null past the blocks, for spans
    /// longer than the window can hold from the offset, and when the stream delivers nothing.
    const uint8_t* getData(uint64_t offset, uint32_t length) override;

    static constexpr uint32_t BlockBytes = 512;
    static constexpr uint32_t WindowBlocks = 2048;  ///< 1 MiB

private:
    bool refill(uint64_t firstBlock);

    RandomAccessStream* FStream;
    uint64_t FSize;
    uint64_t FBlockCount;
    std::vector<uint8_t> FWindow;  ///< its size is the number of valid bytes
    uint64_t FWindowFirstBlock = 0;
};

}  // namespace Utils
