#pragma once
// The engine's event handler of the scan benchmarks: it accepts every file with a writer that
// touches its bytes as a copying sink would and keeps nothing, and counts what it is told.

#include "QM/EventHandler.h"
#include "QM/FileWriter.h"
#include "QM/RecoverableFile.h"

#include <cstdint>

namespace KxBench
{

/// Touches every 4 KiB page of the bytes, as a sink that copies them would.
inline uint64_t discard(const uint8_t* data, uint32_t count)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; i += 4096)
        sum += data[i];
    return sum;
}

class DiscardingWriter : public QM::FileWriter
{
public:
    bool write(const uint8_t* data, uint32_t count) override
    {
        FSum += discard(data, count);
        return true;
    }
    void abort() override {}
    void finish() override {}
    uint64_t FSum = 0;
};

/// The engine calls handleDefect one thread at a time, so plain counters do.
class CountingHandler : public QM::EventHandler
{
public:
    bool handleProgress(uint64_t, uint64_t, uint64_t, uint64_t) override { return true; }
    bool handleDefect(uint64_t, uint32_t count) override
    {
        FUnreadableBlocks += count;
        return true;
    }
    bool handleReadCompleted(uint64_t, uint32_t) override { return true; }
    bool handleFileRecoverableEvent(const QM::RecoverableFile& file, QM::FileWriter*& writer) override
    {
        ++FFiles;
        FBytes += file.getRecoverableSize();
        writer = new DiscardingWriter();
        return true;
    }
    bool handleRecoveryCompleted(const QM::RecoverableFile&, QM::FileWriter* writer) override
    {
        delete writer;
        return true;
    }
    bool handleRecoveryCanceled(const QM::RecoverableFile&, QM::FileWriter* writer) override
    {
        delete writer;
        return true;
    }
    uint64_t FFiles = 0;
    uint64_t FBytes = 0;
    uint64_t FUnreadableBlocks = 0;
};

}  // namespace KxBench
