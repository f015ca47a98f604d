#pragma once
// The block writer of the wipe job and of devices opened for writing.

#include "Platform/FileDescriptor.h"
#include "Utils/BlockWriter.h"

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{

class HandleBlockWriter : public BlockWriter
{
public:
    /// Takes ownership of a descriptor open for writing; when destroyed, the writer flushes
    /// the written data to the device and then closes the descriptor.
    HandleBlockWriter(int handle, uint32_t blockSize, uint64_t blockCount,
                      uint32_t optimalBlockCount);
    ~HandleBlockWriter() override;
    HandleBlockWriter(const HandleBlockWriter&) = delete;
    HandleBlockWriter& operator=(const HandleBlockWriter&) = delete;

    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }

    /// resOutOfBounds when first + count passes the block count (nothing written); otherwise
    /// one positional transfer of count x block size bytes (64-bit): the errno result when a
    /// call fails (a full device gives resOutOfSpace), resIncompleteIO when the target takes
    /// fewer bytes without a reason, resOK when every byte went out.
    [[nodiscard]] ErrorCodes::EResult writeBlocks(uint64_t first, uint32_t count,
                                                  const void* buffer) override;

    int handle() const { return FHandle.get(); }

    /// FHandle, FBlockSize, FBlockCount and FOptimalBlockCount.
    void describe(Log::ObjectDescriber& describer) const;

private:
    Platform::FileDescriptor FHandle;
    uint32_t FBlockSize;
    uint64_t FBlockCount;
    uint32_t FOptimalBlockCount;
};

}  // namespace Utils
