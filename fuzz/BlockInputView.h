#pragma once
// The fuzz input as a device or a file of 512-byte blocks, for targets whose readers work in
// sectors and blocks. Every request is served from a fresh copy, so a reader that keeps a
// pointer across reads shows up under the sanitizers. KxFuzz::FuzzView ends at the input's
// last byte instead.

#include "Utils/DataView.h"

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

    BlockInputView(const uint8_t* data, size_t size, ETail tail) : FBytes(data, data + size)
    {
        if (tail == PadWithZeros)
            FBytes.resize((size + BlockSize - 1) / BlockSize * BlockSize, 0);
    }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return BlockSize; }
    uint64_t blockCount() const override { return (FBytes.size() + BlockSize - 1) / BlockSize; }
    uint32_t segmentLength() const override { return 4096; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / 4096 * 4096; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        FScratch.assign(FBytes.begin() + offset, FBytes.begin() + offset + length);
        return FScratch.data();
    }

private:
    static constexpr uint32_t BlockSize = 512;

    std::vector<uint8_t> FBytes;
    std::vector<uint8_t> FScratch;
};

}  // namespace KxFuzz
