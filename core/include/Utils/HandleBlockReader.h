#pragma once
// The block reader of disks, volumes and files that the program opens itself.

#include "Platform/FileDescriptor.h"
#include "Utils/BlockReader.h"

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{

class HandleBlockReader : public BlockReader
{
public:
    /// Takes ownership of an open descriptor (file or block device) and closes it when
    /// destroyed. The device supplies its geometry; reads are checked against blockCount.
    HandleBlockReader(int handle, uint32_t blockSize, uint64_t blockCount,
                      uint32_t optimalBlockCount);
    ~HandleBlockReader() override = default;
    HandleBlockReader(const HandleBlockReader&) = delete;
    HandleBlockReader& operator=(const HandleBlockReader&) = delete;

    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }

    /// resOutOfBounds when first + count passes the block count (nothing read); otherwise one
    /// positional transfer of count x block size bytes (64-bit): resIncompleteIO when the
    /// file or device ends first, the errno result when a call fails (also after a partial
    /// transfer), resOK when every byte arrived.
    [[nodiscard]] ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count,
                                                 void* buffer) override;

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
