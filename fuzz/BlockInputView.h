#pragma once
// The fuzz input as a device or a file of 512-byte blocks, for targets whose readers work in
// sectors and blocks. The input is read in place (a large input is not copied per run); every
// request is served from a fresh copy of the bytes it asks for, so a reader that keeps a
// pointer across reads shows up under the sanitizers. KxFuzz::FuzzView ends at the input's
// last byte instead.

#include "Utils/DataView.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KxFuzz
{

class BlockInputView : public Utils::DataView
{
public:
    enum ETail
    {
        PadWithZeros,  ///< a device: the last block is filled up with zeros
        EndAtInput,    ///< a file read through a stream view: its last block is readable only
                       ///< up to the input's last byte
    };

    BlockInputView(const uint8_t* data, size_t size, ETail tail)
        : FData(data), FInputSize(size),
          FSize(tail == PadWithZeros ? (size + BlockSize - 1) / BlockSize * BlockSize : size)
    {
    }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return BlockSize; }
    uint64_t blockCount() const override { return (FSize + BlockSize - 1) / BlockSize; }
    uint32_t segmentLength() const override { return 4096; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / 4096 * 4096; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset > FSize || length > FSize - offset)
            return nullptr;
        // The padding of the last block reads as zeros.
        FScratch.assign(length, 0);
        if (offset < FInputSize)
            std::copy_n(FData + offset, std::min<uint64_t>(length, FInputSize - offset), FScratch.begin());
        return FScratch.data();
    }

private:
    static constexpr uint32_t BlockSize = 512;

    const uint8_t* FData;
    size_t FInputSize;
    size_t FSize;
    std::vector<uint8_t> FScratch;
};

}  // namespace KxFuzz
