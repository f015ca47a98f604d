#pragma once
// The engine's callbacks to whoever runs a scan (the scan thread in the program).

#include <cstdint>

namespace QM
{

class FileWriter;
class RecoverableFile;

/// Every callback answers whether the scan may go on: false makes the engine cancel it.
/// handleProgress, handleFileRecoverableEvent and the two recovery reports run on the thread
/// that runs the scan; handleDefect and handleReadCompleted on whichever thread read through
/// the block cache (the scan thread or the writer thread), one at a time. A callback may wait
/// (while the scan is paused, for example): the calling thread waits with it.
class EventHandler
{
public:
    virtual ~EventHandler() = default;
    /// Current and end position in the scan path's unit; bytes per second now and on average.
    virtual bool handleProgress(uint64_t current, uint64_t end, uint64_t bytesPerSecond,
                                uint64_t averageBytesPerSecond) = 0;
    /// Blocks of the scanned device (or window) that could not be read.
    virtual bool handleDefect(uint64_t firstBlock, uint32_t blockCount) = 0;
    virtual bool handleReadCompleted(uint64_t firstBlock, uint32_t blockCount) = 0;
    /// A found file. True with a writer: the engine copies the file into it and later reports
    /// the file completed or canceled, handing the writer back. True without one: the file
    /// is dropped. False: the file is dropped and the scan cancelled.
    virtual bool handleFileRecoverableEvent(const RecoverableFile& file, FileWriter*& writer) = 0;
    /// Every byte of the file was written (see RecoverableFile::isPartial); the handler takes
    /// the writer back. The answer is not used.
    virtual bool handleRecoveryCompleted(const RecoverableFile& file, FileWriter* writer) = 0;
    /// Writing failed or was cancelled; the handler takes the writer back. The answer is not
    /// used.
    virtual bool handleRecoveryCanceled(const RecoverableFile& file, FileWriter* writer) = 0;
};

}  // namespace QM
