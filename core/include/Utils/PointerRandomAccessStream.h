#pragma once
// A read-only stream over a block of memory owned by the caller.

#include "Utils/RandomAccessStream.h"

#include <cstdint>

namespace Utils
{

/// Reads a memory block that the caller keeps alive as long as the stream. Never fails:
/// reads past the end return fewer bytes, writes return 0, seeks are clamped to the block.
class PointerRandomAccessStream : public RandomAccessStream
{
public:
    PointerRandomAccessStream(const void* data, uint64_t size);
    /// The same read-only stream; the flag is accepted for callers that hold a mutable block.
    PointerRandomAccessStream(void* data, uint64_t size, bool);

    [[nodiscard]] uint32_t read(void* buffer, uint32_t count) override;
    /// Always 0: the stream is read-only.
    [[nodiscard]] uint32_t write(const void* buffer, uint32_t count) override;
    [[nodiscard]] bool canWrite() override { return false; }
    [[nodiscard]] uint64_t position() override { return FPosition; }
    [[nodiscard]] uint64_t size() override { return FSize; }
    /// The target position is clamped to [0, size]; an unknown whence keeps the position.
    uint64_t seek(int64_t offset, int whence) override;
    /// Always false: the block's size is fixed.
    [[nodiscard]] bool setSize(uint64_t size) override;
    [[nodiscard]] uint32_t lastError() override { return 0; }

private:
    const uint8_t* FData;
    uint64_t FSize;
    uint64_t FPosition = 0;
};

}  // namespace Utils
