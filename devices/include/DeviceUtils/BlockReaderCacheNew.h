#pragma once
// The chunk cache through which every byte of a scan is read. It divides a block reader into
// chunks (1 MiB in a scan), keeps recently used chunks up to a memory limit and owns the one
// worker thread that reads the device: first the chunk a reader waits for, then the chunks
// behind it. Readers (the scan thread, the writer thread) go through their own
// BlockReaderCacheViewNew and never touch the device themselves.
//
// A chunk whose read fails is read again block by block, so that only the blocks that really
// cannot be read are lost: they read as zeros and each run of them is reported as a defect.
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

#include <atomic>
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

    /// The chunk with that index, or empty when it has no data (unreadable, or at or beyond
    /// FChunkCount). Any thread; blocks while the worker reads. Delivers pending read reports
    /// to the handlers on the calling thread first.
    std::shared_ptr<BlockReaderCacheChunk> getChunk(uint64_t chunkIndex);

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

private:
    friend class BlockReaderCacheChunk;

    void threadMain();
    void serviceRequests();
    /// The request put aside during a read-ahead batch, else the next one queued, else null.
    BlockReaderCacheRequest* nextRequest();
    /// Answers a request whose chunk is cached or beyond the end; false when it needs a read.
    bool answerWithoutReading(BlockReaderCacheRequest& request);
    BlockReaderCacheChunkData* readAndAdd(uint64_t chunkIndex);
    void readAhead(uint64_t firstChunk);
    /// Called with the chunk's mutex held.
    void releaseChunk(BlockReaderCacheChunkData* chunk);
    void evict();

    ErrorCodes::EResult readChunkBlocks(uint64_t firstBlock, uint32_t blockCount, uint8_t* buffer);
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
    BlockReaderCacheRequest* FDeferred = nullptr;  // worker only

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
