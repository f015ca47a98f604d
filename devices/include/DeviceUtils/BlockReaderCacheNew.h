#pragma once
// The chunk cache through which every byte of a scan is read. It divides a block reader into
// chunks (1 MiB in a scan), keeps recently used chunks up to a memory limit and owns the one
// worker thread that reads the device: first the chunk a reader waits for, then the chunks
// behind it. Readers (the scan thread, the writer thread) go through their own
// BlockReaderCacheViewNew and never touch the device themselves.
//
// A chunk whose read fails still gives a chunk: its blocks are read one at a time, so that
// only the blocks that really cannot be read are lost, and those read as zeros. On a failing
// card a failed read can take a long time, so this first pass does not try every block of a bad
// area: after failures in a row it skips further and further ahead (as disk-rescue tools do),
// reads back from the first block that reads again, and spends a bounded time on failures per
// chunk. The blocks it passed over are not lost: whenever a reader needs any of them (a reader
// names the blocks it needs with each chunk it asks for) they are tried again first, within a
// time for reading bad areas again that the scan gives per bad area and in all; the blocks that
// still did not read are then lost for the rest of the scan. A block that failed is never tried
// again, a chunk evicted and read again reads only its good blocks, and each lost block is
// reported once. Read-ahead never retries anything.
// Every read is reported to the owner's handlers on a reader thread, never on the worker.
//
// Chunk buffers come from a pool of huge-page blocks and go back to it when their chunk is
// evicted or its read fails: filling the cache up to its limit costs a page fault per 2 MiB
// (where the system has transparent huge pages) instead of one per 4 KiB, and after that no
// new memory is touched.

#include "DeviceUtils/BadBlockMap.h"
#include "DeviceUtils/BlockReaderCacheChunkData.h"
#include "DeviceUtils/ChunkBufferPool.h"
#include "DeviceUtils/BlockReaderCacheReadReport.h"
#include "Utils/LockFreeQueue.h"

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
class ChunkRescue;
class DefectHandler;
class ReadClock;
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
    /// the device did not supply read as zeros and are listed in the chunk's unread runs. The
    /// blocks [needFirst, needEnd) that the caller needs (the part inside the chunk counts)
    /// are each read or lost in the chunk it gets: blocks of them that a first pass passed over
    /// are tried again first, while the time for their bad area lasts. Any thread; blocks while
    /// the worker reads. Delivers pending read reports to the handlers on the calling thread
    /// first.
    std::shared_ptr<BlockReaderCacheChunk> getChunk(uint64_t chunkIndex, uint64_t needFirst = 0,
                                                    uint64_t needEnd = 0);

    /// From now on the worker tries no block a second time, reads nothing ahead and nothing
    /// of a bad area it is in, so that every reader is answered within one device read (a
    /// cancelled scan): blocks passed over are lost as soon as a reader needs them. Any thread;
    /// never undone.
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
    /// Time that failed reads of blocks tried again may take in all, and per bad area; 0 tries
    /// nothing again.
    std::atomic<std::chrono::milliseconds> FRereadTime{kDefaultRereadTime};
    std::atomic<std::chrono::milliseconds> FAreaRereadTime{kDefaultAreaRereadTime};

    // Fixed at construction.
    const uint32_t FChunkSize;
    const uint64_t FChunkCount;  ///< chunks covering the reader, the last one maybe short

    /// Time the first pass over a failed chunk spends on failed block reads at most; the
    /// blocks it has not tried by then are passed over.
    static constexpr std::chrono::milliseconds kRescueFailureTime{1000};
    /// Defaults of FRereadTime and FAreaRereadTime.
    static constexpr std::chrono::milliseconds kDefaultRereadTime{60000};
    static constexpr std::chrono::milliseconds kDefaultAreaRereadTime{10000};

private:
    friend class BlockReaderCacheChunk;

    void threadMain();
    void serviceRequests();
    /// The request put aside during a read-ahead batch, else the next one queued, else null.
    BlockReaderCacheRequest* nextRequest();
    /// Answers a request whose chunk is cached (and holds no passed-over block it needs) or
    /// lies beyond the end; false when it needs a read.
    bool answerWithoutReading(BlockReaderCacheRequest& request);
    /// Answers one request, reading its chunk when needed; a miss moves the read-ahead window.
    void serve(BlockReaderCacheRequest& request);
    /// Answers the requests queued now that need no read; stops at the first that does.
    void answerWaitingHits();
    /// Serves the requests queued now (readers that missed during a long piece of work),
    /// reading for them too, but for chunks being read: such a request waits.
    void serveOtherReaders();
    /// The first pass over a chunk not in the map: its blocks not known to be bad, in one read
    /// where it can, block by block where that fails.
    BlockReaderCacheChunkData* readAndAdd(uint64_t chunkIndex);
    /// The chunk, or a new one in its place, in which the passed-over blocks of the needed
    /// range are read or lost: tried again while the time for their bad area lasts.
    BlockReaderCacheChunkData* settle(BlockReaderCacheChunkData* chunk, uint64_t needFirst, uint64_t needEnd);
    /// Puts the chunk into the map (only the worker does); a chunk it replaces lives on until
    /// its last handle goes.
    BlockReaderCacheChunkData* add(std::unique_ptr<BlockReaderCacheChunkData> chunk);
    void readAhead(uint64_t firstChunk);
    /// One read of the whole chunk, nothing tried again; false when it failed.
    bool readAheadChunk(uint64_t chunkIndex);
    /// Called with the chunk's mutex held.
    void releaseChunk(BlockReaderCacheChunkData* chunk);
    void evict();
    /// Frees the replaced chunks that nobody holds any more.
    void dropReplaced();
    bool retriesStopped() const { return FStop.load() || FAbortRetries.load(); }

    /// Reads blocks [first, first + count) of a chunk into buffer (the chunk's bytes of those
    /// blocks), block by block after a failed read (its result firstResult, or 0 when the read
    /// is still to be tried), within the chunk's time for failed block reads (failureTime, the
    /// time already spent, grows by what this run spends); records and reports what became of
    /// every block. Answers whether the last block read.
    bool readRun(uint64_t first, uint32_t count, uint8_t* buffer, ErrorCodes::EResult firstResult,
                 std::chrono::steady_clock::duration& failureTime);
    /// Tries again the passed-over blocks [first, first + count) into buffer, while the time
    /// for reading their bad area again lasts.
    void rereadRun(uint64_t first, uint32_t count, uint8_t* buffer);
    /// Records and reports what a pass made of its blocks: read runs are reported read, failed
    /// blocks are lost, untried ones passed over (lost once retries are stopped).
    void record(const ChunkRescue& rescue, uint64_t first);
    /// Marks blocks lost and reports those that were not lost before, with that result.
    void lose(uint64_t first, uint64_t end, ErrorCodes::EResult result);
    /// The chunk's unread runs, as the map of bad blocks has them now.
    std::vector<UnreadBlockRun> chunkRuns(uint64_t chunkIndex) const;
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
    uint32_t FBlocksPerChunk;
    /// The reader's own clock when it keeps one, else null (the steady clock).
    const ReadClock* FClock;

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
    /// The block after the last chunk whose last block was not read (it ended inside a bad
    /// area); such a chunk's successor is probed from its end. Worker only.
    uint64_t FBadAreaEnd = UINT64_MAX;
    /// The blocks not read so far and the time spent reading them again. Worker only.
    BadBlockMap FBad;
    /// The chunks being read, outermost first (other readers are served in between). Worker
    /// only.
    std::vector<uint64_t> FBusyChunks;
    struct BusyChunk
    {
        BusyChunk(BlockReaderCacheNew& cache, uint64_t chunkIndex);
        ~BusyChunk();
        BusyChunk(const BusyChunk&) = delete;
        BusyChunk& operator=(const BusyChunk&) = delete;
        BlockReaderCacheNew& FCache;
    };
    std::chrono::steady_clock::duration FRereadSpent{0};  ///< worker only

    // Before the chunks, which give their buffers back to it when they go.
    ChunkBufferPool FBuffers;

    // Only the worker inserts and erases, under FMapMutex; readers look up under it.
    std::map<uint64_t, std::unique_ptr<BlockReaderCacheChunkData>> FChunks;
    std::mutex FMapMutex;
    // Chunks replaced in the map (by a chunk with blocks read again) while handles may exist;
    // freed once nobody holds them. Worker only.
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
