#pragma once
// The fuzz input as a data view that ends exactly where the input ends (block size 1), so
// every read past the end is refused as on a truncated file.

#include "Utils/DataView.h"

#include <cstddef>
#include <cstdint>

namespace KxFuzz
{

class FuzzView : public Utils::DataView
{
public:
    FuzzView(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FSize; }
    uint32_t segmentLength() const override { return 4096; }
    uint64_t segmentStart(uint64_t offset) const override { return offset - offset % 4096; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset > FSize || length > FSize - offset)
            return nullptr;
        return FData + offset;
    }

private:
    const uint8_t* FData;
    size_t FSize;
};

}  // namespace KxFuzz
