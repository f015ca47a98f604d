#pragma once
// The chunk cache through which every byte of a scan is read. It divides a block reader into
// chunks (1 MiB in a scan), keeps recently used chunks up to a memory limit and owns the one
// worker thread that reads the device: first the chunk a reader waits for, then the chunks
// behind it. Readers (the scan thread, the writer thread) go through their own
// BlockReaderCacheViewNew and never touch the device themselves.
//
// A chunk whose read fails still gives a chunk: its blocks are read one at a time, so that
// only the blocks that really cannot be read are lost, and those read as zeros and are reported
// as defects. On a failing card a failed read can take a long time, so this first pass does not
// try every block of a bad area: after failures in a row it skips further and further ahead
// (as disk-rescue tools do), reads back from the first block that reads again, and spends a
// bounded time on failures per chunk. The blocks it passed over are listed with the chunk as
// untried; a reader that needs them (a file being saved) asks for them again with
// rereadBlocks, within a time of its own choosing. Read-ahead never retries anything.
// Every read is reported to the owner's handlers on a reader thread, never on the worker.
//
// Chunk buffers come from a pool of huge-page blocks and go back to it when their chunk is
// evicted or its read fails: filling the cache up to its limit costs a page fault per 2 MiB
// (where the system has transparent huge pages) instead of one per 4 KiB, and after that no
// new memory is touched.

#include "DeviceUtils/BlockReaderCacheChunkData.h"
#include "DeviceUtils/ChunkBufferPool.h"
#include "DeviceUtils/BlockReaderCacheReadReport.h"
#include "Utils/LockFreeQueue.h"

#include "Utils/ExtentSet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Utils
{
class BlockReader;
}

namespace DeviceUtils
{

class BlockReaderCacheChunk;
struct BlockReaderCacheRequest;
class DefectHandler;
class ReadCompletionHandler;

class BlockReaderCacheNew
{
public:
    /// Cache statistics; the period record starts over every 1000 requests. The figures are
    /// approximate while several threads use the cache.
    struct Statistics
    {
        std::atomic<uint64_t> FFirstUses{0};           ///< chunks handed out for the first time
        std::atomic<uint64_t> FEvictionsBeforeUse{0};  ///< chunks evicted without being used
        std::atomic<uint64_t> FRequests{0};
        std::atomic<uint64_t> FImmediateCacheHits{0};  ///< answered by the calling thread
        std::atomic<uint64_t> FDelayedCacheHits{0};    ///< queued, found cached by the worker
        std::atomic<uint64_t> FCacheMisses{0};         ///< queued, needed a read
        std::atomic<uint64_t> FWaitTime{0};            ///< nanoseconds readers waited
        std::atomic<uint32_t> FWaits{0};
        std::atomic<uint32_t> FNonImmediateReadAheadCount{0};  ///< read-ahead batches

        void clear();
    };

    /// Takes over the reader and starts the worker thread. chunkSize is rounded down to whole
    /// blocks (at least one block). Throws std::system_error when no thread can be started.
    BlockReaderCacheNew(std::shared_ptr<Utils::BlockReader> reader, uint32_t chunkSize);
    /// Stops the worker (after the read it may be in), then delivers the reports still
    /// pending to the handlers on the calling thread. Every view and chunk handle must be gone
    /// and no getChunk may be running; the handlers must still be valid (or set to null).
    ~BlockReaderCacheNew();
    BlockReaderCacheNew(const BlockReaderCacheNew&) = delete;
    BlockReaderCacheNew& operator=(const BlockReaderCacheNew&) = delete;

    /// The chunk with that index, or empty when it has none (at or beyond FChunkCount). Blocks
    /// the device did not supply read as zeros and are listed in the chunk's unread runs. Any
    /// thread; blocks while the worker reads. Delivers pending read reports to the handlers on
    /// the calling thread first.
    std::shared_ptr<BlockReaderCacheChunk> getChunk(uint64_t chunkIndex);

    /// Reads blocks [firstBlock, firstBlock + blockCount) again, one at a time, into buffer
    /// (blockCount blocks), for a reader that needs their bytes; read gets one flag per block,
    /// set for each block that read. Stops at the deadline, when the cache stops, and after
    /// abortRetries. A block that failed here is not tried again by a later call. Readers that
    /// miss the cache meanwhile are answered between two blocks. Nothing is reported to the
    /// handlers. Any thread but the worker; waits for the worker.
    void rereadBlocks(uint64_t firstBlock, uint32_t blockCount, uint8_t* buffer, std::vector<bool>& read,
                      std::chrono::steady_clock::time_point deadline);

    /// From now on the worker tries no block a second time and reads nothing ahead, so that
    /// every reader is answered within one device read (a cancelled scan). Any thread; never
    /// undone.
    void abortRetries();

    /// Hands every read report recorded so far to the handlers on the calling thread. Reports
    /// are delivered one thread at a time, so when this returns, every report recorded before
    /// the call (in particular those of the chunks whose data the caller already holds) has
    /// reached the handlers, whichever thread took it.
    void deliverReports();

    /// The block reader the cache reads (for its block size and block count).
    const Utils::BlockReader& reader() const { return *FReader; }

    const Statistics& periodStatistics() const { return FPeriod; }
    const Statistics& totalStatistics() const { return FTotal; }
    /// Chunk buffers made so far. Buffers of evicted chunks and failed reads are used again,
    /// so this grows only while the cache fills up to its limit (plus the chunks held).
    std::size_t chunkBuffersMade() const { return FBuffers.buffersMade(); }

    // Settable by the owner after construction and before the first request.
    std::atomic<uint32_t> FMemoryLimit{0x20000000};  ///< bytes of cached chunks to aim for
    std::atomic<uint32_t> FReadAheadChunks{0};       ///< chunks read behind each miss
    std::atomic<ReadCompletionHandler*> FReadCompletionHandler{nullptr};  ///< not owned
    std::atomic<DefectHandler*> FDefectHandler{nullptr};                  ///< not owned

    // Fixed at construction.
    const uint32_t FChunkSize;
    const uint64_t FChunkCount;  ///< chunks covering the reader, the last one maybe short

    /// Time the first pass over a failed chunk spends on failed block reads at most; the
    /// blocks it has not tried by then stay untried.
    static constexpr std::chrono::milliseconds kRescueFailureTime{1000};

private:
    friend class BlockReaderCacheChunk;

    void threadMain();
    void serviceRequests();
    /// The request put aside during a read-ahead batch, else the next one queued, else null.
    BlockReaderCacheRequest* nextRequest();
    /// Answers a request whose chunk is cached or beyond the end; false when it needs a read.
    bool answerWithoutReading(BlockReaderCacheRequest& request);
    /// Answers one request, reading its chunk when needed; a miss moves the read-ahead window.
    void serve(BlockReaderCacheRequest& request);
    /// Serves the requests queued now (readers that missed during a long piece of work).
    void serveWaitingReaders();
    void reread(BlockReaderCacheRequest& request);
    BlockReaderCacheChunkData* readAndAdd(uint64_t chunkIndex);
    /// Puts the chunk into the map (only the worker does).
    BlockReaderCacheChunkData* add(std::unique_ptr<BlockReaderCacheChunkData> chunk);
    void readAhead(uint64_t firstChunk);
    /// One read of the whole chunk, nothing tried again; false when it failed.
    bool readAheadChunk(uint64_t chunkIndex);
    /// Called with the chunk's mutex held.
    void releaseChunk(BlockReaderCacheChunkData* chunk);
    void evict();
    bool retriesStopped() const { return FStop.load() || FAbortRetries.load(); }

    /// Reads a chunk's blocks into buffer, block by block after a failed whole read (its result
    /// firstResult, or 0 when the whole read is still to be tried); lists the blocks it could
    /// not read and reports every run. Answers 0 when any block was read, else the failure.
    ErrorCodes::EResult readChunkBlocks(uint64_t firstBlock, uint32_t blockCount, uint8_t* buffer,
                                        ErrorCodes::EResult firstResult, std::vector<UnreadBlockRun>& unread);
    void rescueBlocks(uint64_t firstBlock, uint32_t blockCount, uint8_t* buffer, ErrorCodes::EResult chunkResult,
                      std::vector<UnreadBlockRun>& unread);
    void addReport(ErrorCodes::EResult result, uint64_t firstBlock, uint32_t blockCount);
    void answer(BlockReaderCacheRequest& request, BlockReaderCacheChunkData* chunk,
                ErrorCodes::EResult result);
    /// Sleeps until a request is pending or the cache stops.
    void waitForWork();

    Statistics FPeriod;
    Statistics FTotal;
    std::mutex FStatisticsMutex;

    std::shared_ptr<Utils::BlockReader> FReader;
    uint32_t FBlockSize;
    uint64_t FBlockCount;

    std::atomic<int32_t> FPendingRequests{0};
    Utils::LockFreeQueue<BlockReaderCacheRequest*> FRequests{128};
    std::mutex FWakeMutex;
    std::condition_variable FWake;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FAbortRetries{false};
    BlockReaderCacheRequest* FDeferred = nullptr;  // worker only
    uint64_t FNextReadAhead = 0;                   // worker only
    uint64_t FReadAheadEnd = 0;                    // worker only
    /// Chunks whose read-ahead failed, with the failure: the first reader to ask for one
    /// starts at once with its blocks. Worker only.
    std::map<uint64_t, ErrorCodes::EResult> FFailedAhead;
    /// The block after the last chunk whose first pass ended inside a bad area; such a chunk's
    /// successor is probed from its end. Worker only.
    uint64_t FBadAreaEnd = UINT64_MAX;
    /// Blocks rereadBlocks tried in vain. Worker only.
    Utils::ExtentSet FRereadFailed;

    // Before the chunks, which give their buffers back to it when they go.
    ChunkBufferPool FBuffers;

    // Only the worker inserts and erases, under FMapMutex; readers look up under it.
    std::map<uint64_t, std::unique_ptr<BlockReaderCacheChunkData>> FChunks;
    std::mutex FMapMutex;
    // Chunks replaced in the map while handles may exist; freed with the cache.
    std::vector<std::unique_ptr<BlockReaderCacheChunkData>> FReplaced;

    // Release sequence -> chunk index; the smallest key was released longest ago.
    std::map<uint64_t, uint64_t> FReleaseOrder;
    uint64_t FReleaseCounter = 1;
    std::mutex FReleaseMutex;

    std::deque<BlockReaderCacheReadReport> FReports;
    std::atomic<size_t> FReportCount{0};  // lets a hit skip the report lock when none wait
    std::mutex FReportMutex;
    std::mutex FDeliverMutex;  // held while a thread hands reports to the handlers

    std::thread FWorker;  // last: starts once everything above exists
};

}  // namespace DeviceUtils
