#include "DeviceUtils/BlockReaderCacheNew.h"

#include "DeviceUtils/BlockReaderCacheChunk.h"
#include "DeviceUtils/BlockReaderCacheRequest.h"
#include "DeviceUtils/DefectHandler.h"
#include "DeviceUtils/ReadCompletionHandler.h"
#include "Log/Log.h"
#include "Platform/Thread.h"
#include "Utils/BlockReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <utility>

namespace DeviceUtils
{

namespace
{

constexpr uint64_t kReadAheadBatch = 4;
constexpr uint64_t kStatisticsPeriod = 1000;
constexpr uint32_t kDefaultReadAheadBytes = 0x8000000;

uint32_t wholeBlocks(uint32_t chunkSize, uint32_t blockSize)
{
    if (blockSize == 0)
        return chunkSize;
    return std::max(chunkSize / blockSize, 1u) * blockSize;
}

uint64_t chunksCovering(const Utils::BlockReader& reader, uint32_t chunkSize)
{
    uint32_t blockSize = reader.getBlockSize();
    if (blockSize == 0 || chunkSize == 0)
        return 0;
    // The chunk size is a whole number of blocks, so this is the byte size divided by the
    // chunk size, rounded up, without the overflow of multiplying first.
    uint64_t blocksPerChunk = chunkSize / blockSize;
    uint64_t blocks = reader.getBlockCount();
    return blocks / blocksPerChunk + (blocks % blocksPerChunk != 0);
}

template <typename T>
void addTo(std::atomic<T>& a, std::atomic<T>& b, T amount = 1)
{
    a.fetch_add(amount, std::memory_order_relaxed);
    b.fetch_add(amount, std::memory_order_relaxed);
}

/// "WaitTime=... ImmediateCacheHitPercent=... ..." in whole numbers, truncated.
std::string statisticsFigures(const BlockReaderCacheNew::Statistics& s)
{
    auto get = [](const auto& counter) { return uint64_t(counter.load(std::memory_order_relaxed)); };
    uint64_t requests = std::max<uint64_t>(get(s.FRequests), 1);
    uint64_t evictedUnused = get(s.FEvictionsBeforeUse);
    std::ostringstream out;
    out << "WaitTime=" << get(s.FWaitTime) / std::max<uint64_t>(get(s.FWaits), 1) / 1000000
        << " ImmediateCacheHitPercent=" << get(s.FImmediateCacheHits) * 100 / requests
        << " DelayedCacheHitPercent=" << get(s.FDelayedCacheHits) * 100 / requests
        << " CacheMissPercent=" << get(s.FCacheMisses) * 100 / requests
        << " UnusedCachePercent=" << evictedUnused * 100 / std::max<uint64_t>(get(s.FFirstUses) + evictedUnused, 1)
        << " ImmediateCacheHits=" << get(s.FImmediateCacheHits)
        << " DelayedCacheHits=" << get(s.FDelayedCacheHits)
        << " CacheMisses=" << get(s.FCacheMisses)
        << " NonImmediateReadAheadCount=" << get(s.FNonImmediateReadAheadCount);
    return out.str();
}

}  // namespace

void BlockReaderCacheNew::Statistics::clear()
{
    for (auto* counter : {&FFirstUses, &FEvictionsBeforeUse, &FRequests, &FImmediateCacheHits,
                          &FDelayedCacheHits, &FCacheMisses, &FWaitTime})
        counter->store(0, std::memory_order_relaxed);
    FWaits.store(0, std::memory_order_relaxed);
    FNonImmediateReadAheadCount.store(0, std::memory_order_relaxed);
}

BlockReaderCacheNew::BlockReaderCacheNew(std::shared_ptr<Utils::BlockReader> reader, uint32_t chunkSize)
    : FChunkSize(wholeBlocks(chunkSize, reader->getBlockSize())),
      FChunkCount(chunksCovering(*reader, FChunkSize)),
      FReader(std::move(reader)),
      FBlockSize(FReader->getBlockSize()),
      FBlockCount(FReader->getBlockCount()),
      FBuffers(FChunkSize)
{
    FReadAheadChunks = FChunkSize ? kDefaultReadAheadBytes / FChunkSize : 0;
    FWorker = std::thread(&BlockReaderCacheNew::threadMain, this);
}

BlockReaderCacheNew::~BlockReaderCacheNew()
{
    {
        std::lock_guard<std::mutex> lock(FWakeMutex);
        FStop = true;
    }
    FWake.notify_all();
    if (FWorker.joinable())
        FWorker.join();
    // The reads of the last read-ahead batches have not been told yet.
    deliverReports();
}

std::shared_ptr<BlockReaderCacheChunk> BlockReaderCacheNew::getChunk(uint64_t chunkIndex)
{
    // At or past the period rather than exactly at it: two readers may pass 1000 together.
    if (FPeriod.FRequests.load(std::memory_order_relaxed) >= kStatisticsPeriod) {
        std::lock_guard<std::mutex> lock(FStatisticsMutex);
        if (FPeriod.FRequests.load(std::memory_order_relaxed) >= kStatisticsPeriod) {
            KX_LOG_THIS(Log::llTrace) << Log::kv("Requests", FTotal.FRequests.load(std::memory_order_relaxed));
            KX_LOG_THIS(Log::llTrace) << "Period: " << statisticsFigures(FPeriod);
            KX_LOG_THIS(Log::llTrace) << "Total : " << statisticsFigures(FTotal);
            FPeriod.clear();
        }
    }
    addTo(FPeriod.FRequests, FTotal.FRequests);

    {
        std::unique_lock<std::mutex> lock(FMapMutex);
        auto it = FChunks.find(chunkIndex);
        if (it != FChunks.end()) {
            BlockReaderCacheChunkData* chunk = it->second.get();
            addTo(FPeriod.FImmediateCacheHits, FTotal.FImmediateCacheHits);
            bool firstUse = false;
            auto handle = std::make_shared<BlockReaderCacheChunk>(chunk, &firstUse);
            lock.unlock();
            if (firstUse)
                addTo(FPeriod.FFirstUses, FTotal.FFirstUses);
            // Read-ahead reports would otherwise wait for the next miss, which in a scan that
            // the read-ahead keeps up with may never come.
            if (FReportCount.load(std::memory_order_relaxed) != 0)
                deliverReports();
            if (chunk->FResult != ErrorCodes::resOK)
                return {};
            return handle;
        }
    }

    BlockReaderCacheRequest request(chunkIndex);
    FRequests.push(&request);
    {
        // The worker tests the count under this mutex before it sleeps, so the wake-up cannot
        // fall between its test and its wait.
        std::lock_guard<std::mutex> lock(FWakeMutex);
        FPendingRequests.fetch_add(1);
    }
    FWake.notify_one();
    auto start = std::chrono::steady_clock::now();

    deliverReports();

    std::unique_lock<std::mutex> lock(request.FMutex);
    request.FDoneSignal.wait(lock, [&] { return request.FDone; });
    auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    addTo(FPeriod.FWaitTime, FTotal.FWaitTime, uint64_t(std::max<int64_t>(waited.count(), 0)));
    addTo(FPeriod.FWaits, FTotal.FWaits);

    if (request.FChunk && request.FChunk->readResult() == ErrorCodes::resOK)
        return request.FChunk;
    return {};
}

void BlockReaderCacheNew::deliverReports()
{
    std::lock_guard<std::mutex> delivering(FDeliverMutex);
    for (;;) {
        BlockReaderCacheReadReport report;
        {
            std::lock_guard<std::mutex> lock(FReportMutex);
            if (FReports.empty())
                return;
            report = FReports.front();
            FReports.pop_front();
            FReportCount.store(FReports.size(), std::memory_order_relaxed);
        }
        if (report.FResult == ErrorCodes::resOK) {
            if (ReadCompletionHandler* handler = FReadCompletionHandler.load())
                handler->readCompleted(report.FFirstBlock, report.FBlockCount);
        } else {
            if (DefectHandler* handler = FDefectHandler.load())
                handler->defect(report.FResult, report.FFirstBlock, report.FBlockCount);
        }
    }
}

void BlockReaderCacheNew::rereadBlocks(uint64_t firstBlock, uint32_t blockCount, uint8_t* buffer,
                                       std::vector<bool>& read, std::chrono::steady_clock::time_point deadline)
{
    read.assign(blockCount, false);
    if (blockCount == 0 || retriesStopped())
        return;
    BlockReaderCacheRequest request(BlockReaderCacheRequest::Reread{firstBlock, blockCount, buffer, &read, deadline});
    FRequests.push(&request);
    {
        std::lock_guard<std::mutex> lock(FWakeMutex);
        FPendingRequests.fetch_add(1);
    }
    FWake.notify_one();
    std::unique_lock<std::mutex> lock(request.FMutex);
    request.FDoneSignal.wait(lock, [&] { return request.FDone; });
}

void BlockReaderCacheNew::abortRetries()
{
    FAbortRetries = true;
}

void BlockReaderCacheNew::addReport(ErrorCodes::EResult result, uint64_t firstBlock, uint32_t blockCount)
{
    std::lock_guard<std::mutex> lock(FReportMutex);
    FReports.push_back({result, firstBlock, blockCount});
    FReportCount.store(FReports.size(), std::memory_order_relaxed);
}

void BlockReaderCacheNew::threadMain()
{
    // Linux keeps 15 bytes of a thread name: this shows as "BlockReaderCach".
    Platform::setThreadName(Platform::currentThreadId(), "BlockReaderCacheThread");
    // The highest worker priority, two nice steps above the process, as Threads::Thread
    // gives it; kept as it is when the system refuses.
    const int base = Platform::threadNice(Platform::processId()).value_or(0);
    Platform::setThreadNice(Platform::currentThreadId(), std::clamp(base - 2, -20, 19));
    serviceRequests();
}

void BlockReaderCacheNew::waitForWork()
{
    std::unique_lock<std::mutex> lock(FWakeMutex);
    FWake.wait(lock, [&] { return FStop.load() || FPendingRequests.load() > 0; });
}

void BlockReaderCacheNew::answer(BlockReaderCacheRequest& request, BlockReaderCacheChunkData* chunk,
                                 ErrorCodes::EResult result)
{
    if (chunk) {
        bool firstUse = false;
        try {
            request.FChunk = std::make_shared<BlockReaderCacheChunk>(chunk, &firstUse);
        } catch (const std::bad_alloc&) {
            result = ErrorCodes::resInternalError;  // the reader must be answered all the same
        }
        if (firstUse)
            addTo(FPeriod.FFirstUses, FTotal.FFirstUses);
    }
    request.FResult = result;
    // Notify under the lock: once the reader sees FDone it destroys the request.
    std::lock_guard<std::mutex> lock(request.FMutex);
    request.FDone = true;
    request.FDoneSignal.notify_one();
}

BlockReaderCacheRequest* BlockReaderCacheNew::nextRequest()
{
    if (BlockReaderCacheRequest* request = std::exchange(FDeferred, nullptr))
        return request;
    BlockReaderCacheRequest* request = nullptr;
    if (FPendingRequests.load() > 0) {
        FPendingRequests.fetch_sub(1);
        if (!FRequests.pop(request))
            request = nullptr;
    }
    return request;
}

bool BlockReaderCacheNew::answerWithoutReading(BlockReaderCacheRequest& request)
{
    // The worker is the only writer of the map, so it may look without the lock.
    auto it = FChunks.find(request.FChunkIndex);
    if (it != FChunks.end()) {
        addTo(FPeriod.FDelayedCacheHits, FTotal.FDelayedCacheHits);
        answer(request, it->second.get(), it->second->FResult);
        return true;
    }
    if (request.FChunkIndex >= FChunkCount) {
        addTo(FPeriod.FCacheMisses, FTotal.FCacheMisses);
        answer(request, nullptr, ErrorCodes::resEndOfFile);
        return true;
    }
    return false;
}

void BlockReaderCacheNew::serve(BlockReaderCacheRequest& request)
{
    if (request.FReread) {
        reread(request);
        return;
    }
    if (answerWithoutReading(request))
        return;
    uint64_t index = request.FChunkIndex;
    addTo(FPeriod.FCacheMisses, FTotal.FCacheMisses);
    BlockReaderCacheChunkData* chunk = nullptr;
    try {
        chunk = readAndAdd(index);
    } catch (const std::bad_alloc&) {
        // An exception would end the process from this thread and leave the reader
        // waiting: the reader gets no chunk instead.
        KX_LOG_THIS(Log::llError) << "No memory for chunk " << index;
    }
    answer(request, chunk, chunk ? chunk->FResult : ErrorCodes::resInternalError);
    FNextReadAhead = index + 1;
    FReadAheadEnd = std::min(index + 1 + FReadAheadChunks.load(std::memory_order_relaxed), FChunkCount);
    evict();
}

void BlockReaderCacheNew::serveWaitingReaders()
{
    while (!FDeferred) {
        BlockReaderCacheRequest* request = nextRequest();
        if (!request)
            return;
        if (request->FReread) {
            // Only one reader rereads at a time in practice (the writer thread); a second one
            // waits for the end of the first rather than nesting inside it.
            FDeferred = request;
            return;
        }
        serve(*request);
    }
}

void BlockReaderCacheNew::reread(BlockReaderCacheRequest& request)
{
    const BlockReaderCacheRequest::Reread& job = *request.FReread;
    for (uint32_t b = 0; b < job.FBlockCount; ++b) {
        if (retriesStopped() || std::chrono::steady_clock::now() >= job.FDeadline)
            break;
        const uint64_t block = job.FFirstBlock + b;
        if (!FRereadFailed.isEmpty() && FRereadFailed.contains(Utils::Extent(block, block + 1)))
            continue;
        if (FReader->readBlocks(block, 1, job.FBuffer + size_t(b) * FBlockSize) == ErrorCodes::resOK)
            (*job.FRead)[b] = true;
        else
            FRereadFailed.add(block, block + 1);
        // A reader that missed meanwhile need not wait for the whole reread.
        serveWaitingReaders();
    }
    answer(request, nullptr, ErrorCodes::resOK);
}

void BlockReaderCacheNew::serviceRequests()
{
    while (!FStop.load()) {
        if (BlockReaderCacheRequest* request = nextRequest()) {
            serve(*request);
            continue;
        }
        if (FNextReadAhead < FReadAheadEnd && !FAbortRetries.load()) {
            addTo(FPeriod.FNonImmediateReadAheadCount, FTotal.FNonImmediateReadAheadCount);
            try {
                readAhead(FNextReadAhead);
            } catch (const std::bad_alloc&) {
                KX_LOG_THIS(Log::llError) << "No memory to read ahead from chunk " << FNextReadAhead;
            }
            FNextReadAhead += kReadAheadBatch;
            evict();
            continue;
        }
        waitForWork();
    }
}

ErrorCodes::EResult BlockReaderCacheNew::readChunkBlocks(uint64_t firstBlock, uint32_t blockCount,
                                                         uint8_t* buffer, ErrorCodes::EResult firstResult,
                                                         std::vector<UnreadBlockRun>& unread)
{
    ErrorCodes::EResult result = firstResult;
    if (result == ErrorCodes::resOK) {
        result = FReader->readBlocks(firstBlock, blockCount, buffer);
        if (result == ErrorCodes::resOK || blockCount == 0) {
            addReport(result, firstBlock, blockCount);
            if (result == ErrorCodes::resOK)
                FBadAreaEnd = UINT64_MAX;
            return result;
        }
    }
    rescueBlocks(firstBlock, blockCount, buffer, result, unread);
    return ErrorCodes::resOK;
}

namespace
{

enum EBlockState : uint8_t
{
    bsUntried,
    bsRead,
    bsFailed,
};

/// The first pass over the blocks of one failed chunk.
class ChunkRescue
{
public:
    ChunkRescue(Utils::BlockReader& reader, uint64_t firstBlock, uint32_t blockCount, uint32_t blockSize,
                uint8_t* buffer, ErrorCodes::EResult chunkResult, const std::atomic<bool>& stop,
                const std::atomic<bool>& abort)
        : FReader(reader), FFirstBlock(firstBlock), FBlockSize(blockSize), FBuffer(buffer),
          FStates(blockCount, bsUntried), FResults(blockCount, chunkResult), FStop(stop), FAbort(abort)
    {
    }

    uint32_t count() const { return uint32_t(FStates.size()); }
    EBlockState state(uint32_t b) const { return EBlockState(FStates[b]); }
    ErrorCodes::EResult result(uint32_t b) const { return FResults[b]; }

    /// Whether another block may be tried: not stopped, and the chunk's time for failures
    /// not used up.
    bool mayTry() const
    {
        return !FStop.load() && !FAbort.load() && FFailureTime < BlockReaderCacheNew::kRescueFailureTime;
    }

    /// Reads one block; true when it read.
    bool tryBlock(uint32_t b)
    {
        const auto start = std::chrono::steady_clock::now();
        const ErrorCodes::EResult result = FReader.readBlocks(FFirstBlock + b, 1, FBuffer + size_t(b) * FBlockSize);
        if (result == ErrorCodes::resOK) {
            FStates[b] = bsRead;
            return true;
        }
        FStates[b] = bsFailed;
        FResults[b] = result;
        FFailureTime += std::chrono::steady_clock::now() - start;
        return false;
    }

    /// Tries the untried blocks below `from` down to `down`, nearest first, until one fails:
    /// the readable blocks just after a bad area are not lost to a skip. Answers the block
    /// where it stopped (the one that failed, or the last one it may not try), `down` when
    /// every block down to it read.
    uint32_t readBack(uint32_t from, uint32_t down)
    {
        for (uint32_t b = from; b-- > down;) {
            if (FStates[b] != bsUntried || !mayTry())
                return b + 1;
            if (!tryBlock(b))
                return b;
        }
        return down;
    }

    /// Forward over blocks [from, to). After two failures in a row every further failure
    /// doubles the distance to the next try; a block that reads after a skip is followed by
    /// reading back. The range's last block gets one try of its own, since a bad area that
    /// ends inside the range leaves a readable tail that the skips may have passed over.
    /// Answers the failures in a row at the range's end.
    uint32_t forward(uint32_t from, uint32_t to)
    {
        uint32_t streak = 0;
        uint32_t next = from;
        uint32_t afterLastTried = from;
        while (next < to && mayTry()) {
            const uint32_t b = next;
            if (tryBlock(b)) {
                (void)readBack(b, afterLastTried);
                streak = 0;
                next = b + 1;
            } else {
                ++streak;
                const uint64_t skip = streak < 2 ? 1 : uint64_t(1) << std::min<uint32_t>(streak - 1, 31);
                next = uint32_t(std::min<uint64_t>(uint64_t(b) + skip, to));
            }
            afterLastTried = b + 1;
        }
        const uint32_t last = to - 1;
        if (FStates[last] == bsUntried && mayTry() && tryBlock(last)) {
            (void)readBack(last, afterLastTried);
            streak = 0;
        }
        return FStates[last] == bsRead ? 0 : std::max<uint32_t>(streak, 1);
    }

    /// For a chunk right after a bad area: its last block first. When that fails, the chunk is
    /// taken as part of the area and nothing more is tried. When it reads, the area ends inside
    /// the chunk: reading back finds where, and when the first block reads too, the area did not
    /// reach this chunk after all and the blocks in between get a forward pass. True when the
    /// last block read.
    bool fromTheEnd()
    {
        const uint32_t last = count() - 1;
        if (!mayTry() || !tryBlock(last))
            return false;
        const uint32_t stopped = readBack(last, 0);
        if (stopped > 1 && FStates[0] == bsUntried && mayTry() && tryBlock(0))
            (void)forward(1, stopped);
        return true;
    }

private:
    Utils::BlockReader& FReader;
    const uint64_t FFirstBlock;
    const uint32_t FBlockSize;
    uint8_t* FBuffer;
    std::vector<uint8_t> FStates;
    std::vector<ErrorCodes::EResult> FResults;
    const std::atomic<bool>& FStop;
    const std::atomic<bool>& FAbort;
    std::chrono::steady_clock::duration FFailureTime{0};
};

}  // namespace

void BlockReaderCacheNew::rescueBlocks(uint64_t firstBlock, uint32_t blockCount, uint8_t* buffer,
                                       ErrorCodes::EResult chunkResult, std::vector<UnreadBlockRun>& unread)
{
    ChunkRescue rescue(*FReader, firstBlock, blockCount, FBlockSize, buffer, chunkResult, FStop, FAbortRetries);
    // A chunk right after a bad area that went to its predecessor's end is probably part of
    // it: tried from its end, it costs one failed read when it is.
    bool endsInBadArea;
    if (firstBlock == FBadAreaEnd)
        endsInBadArea = !rescue.fromTheEnd();
    else
        endsInBadArea = rescue.forward(0, blockCount) >= 2;
    FBadAreaEnd = endsInBadArea ? firstBlock + blockCount : UINT64_MAX;

    // One report per run of blocks with the same result (read, or failed with that result;
    // a block passed over counts with the chunk's failure), and the blocks without data listed
    // with the chunk, tried apart from untried.
    for (uint32_t runStart = 0, b = 1; b <= blockCount; ++b) {
        if (b < blockCount && (rescue.state(b) == bsRead) == (rescue.state(runStart) == bsRead) &&
            rescue.result(b) == rescue.result(runStart))
            continue;
        const bool read = rescue.state(runStart) == bsRead;
        addReport(read ? ErrorCodes::resOK : rescue.result(runStart), firstBlock + runStart, b - runStart);
        runStart = b;
    }
    for (uint32_t runStart = 0, b = 1; b <= blockCount; ++b) {
        if (b < blockCount && rescue.state(b) == rescue.state(runStart))
            continue;
        const EBlockState state = rescue.state(runStart);
        if (state != bsRead) {
            std::memset(buffer + size_t(runStart) * FBlockSize, 0, size_t(b - runStart) * FBlockSize);
            unread.push_back({firstBlock + runStart, b - runStart, state == bsFailed});
        }
        runStart = b;
    }
}

BlockReaderCacheChunkData* BlockReaderCacheNew::readAndAdd(uint64_t chunkIndex)
{
    uint32_t blocksPerChunk = FChunkSize / FBlockSize;
    uint64_t firstBlock = chunkIndex * blocksPerChunk;
    ChunkBuffer buffer = FBuffers.take();

    uint32_t blockCount = blocksPerChunk;
    if (firstBlock + blockCount > FBlockCount) {
        // The short last chunk: the bytes past the device's end read as zeros.
        blockCount = uint32_t(FBlockCount - firstBlock);
        std::memset(buffer.get() + size_t(blockCount) * FBlockSize, 0,
                    FChunkSize - size_t(blockCount) * FBlockSize);
    }

    // A chunk whose read-ahead failed is not read whole a second time.
    ErrorCodes::EResult known = ErrorCodes::resOK;
    if (auto failed = FFailedAhead.find(chunkIndex); failed != FFailedAhead.end()) {
        known = failed->second;
        FFailedAhead.erase(failed);
    }
    std::vector<UnreadBlockRun> unread;
    ErrorCodes::EResult result = readChunkBlocks(firstBlock, blockCount, buffer.get(), known, unread);
    return add(std::make_unique<BlockReaderCacheChunkData>(this, result, FChunkSize, chunkIndex, std::move(buffer),
                                                           std::move(unread)));
}

BlockReaderCacheChunkData* BlockReaderCacheNew::add(std::unique_ptr<BlockReaderCacheChunkData> chunk)
{
    BlockReaderCacheChunkData* added = chunk.get();
    const uint64_t chunkIndex = chunk->FChunkIndex;
    std::lock_guard<std::mutex> lock(FMapMutex);
    auto& slot = FChunks[chunkIndex];
    if (slot) {
        // The worker reads only chunks that are absent, so this is a fault; handles may still
        // point at the old chunk, which therefore lives on until the cache goes.
        KX_LOG_THIS(Log::llTrace) << "Reread of " << chunkIndex;
        FReplaced.push_back(std::move(slot));
    }
    slot = std::move(chunk);
    return added;
}

bool BlockReaderCacheNew::readAheadChunk(uint64_t chunkIndex)
{
    const uint32_t blocksPerChunk = FChunkSize / FBlockSize;
    const uint64_t firstBlock = chunkIndex * blocksPerChunk;
    const uint32_t blockCount = uint32_t(std::min<uint64_t>(blocksPerChunk, FBlockCount - firstBlock));
    ChunkBuffer buffer = FBuffers.take();
    if (blockCount < blocksPerChunk)
        std::memset(buffer.get() + size_t(blockCount) * FBlockSize, 0, FChunkSize - size_t(blockCount) * FBlockSize);
    const ErrorCodes::EResult result = FReader->readBlocks(firstBlock, blockCount, buffer.get());
    if (result != ErrorCodes::resOK) {
        // Nobody asked for these blocks: they are tried one at a time only once a reader does.
        FFailedAhead[chunkIndex] = result;
        return false;
    }
    addReport(result, firstBlock, blockCount);
    BlockReaderCacheChunkData* chunk =
        add(std::make_unique<BlockReaderCacheChunkData>(this, result, FChunkSize, chunkIndex, std::move(buffer)));
    // Released at once: it waits in the release order behind every chunk released before.
    std::lock_guard<std::mutex> lock(chunk->FMutex);
    releaseChunk(chunk);
    return true;
}

void BlockReaderCacheNew::readAhead(uint64_t firstChunk)
{
    for (uint64_t index = firstChunk; index < firstChunk + kReadAheadBatch; ++index) {
        if (index >= FChunkCount || retriesStopped())
            break;
        if (FChunks.count(index) != 0 || FFailedAhead.count(index) != 0)
            continue;
        if (!readAheadChunk(index)) {
            // A bad area: reading on would only make the next reader wait behind more failures.
            FReadAheadEnd = index + 1;
            break;
        }
        // A reader following the read-ahead gets each chunk as soon as it is there, not
        // after the batch; a request that needs a read waits for the end of the batch.
        while (!FDeferred) {
            BlockReaderCacheRequest* request = nextRequest();
            if (!request)
                break;
            if (request->FReread || !answerWithoutReading(*request))
                FDeferred = request;
        }
    }
}

void BlockReaderCacheNew::releaseChunk(BlockReaderCacheChunkData* chunk)
{
    std::lock_guard<std::mutex> lock(FReleaseMutex);
    if (chunk->FReleaseSequence != 0)
        FReleaseOrder.erase(chunk->FReleaseSequence);
    chunk->FReleaseSequence = FReleaseCounter++;
    FReleaseOrder.emplace(chunk->FReleaseSequence, chunk->FChunkIndex);
}

void BlockReaderCacheNew::evict()
{
    uint64_t limit = FMemoryLimit.load(std::memory_order_relaxed);
    auto cachedBytes = [&] { return uint64_t(FChunkSize) * FChunks.size(); };
    if (cachedBytes() <= limit)
        return;

    std::lock_guard<std::mutex> mapLock(FMapMutex);
    while (cachedBytes() > limit) {
        uint64_t sequence, index;
        {
            std::lock_guard<std::mutex> lock(FReleaseMutex);
            if (FReleaseOrder.empty())
                return;
            auto oldest = FReleaseOrder.begin();
            sequence = oldest->first;
            index = oldest->second;
            FReleaseOrder.erase(oldest);
        }
        auto it = FChunks.find(index);
        if (it == FChunks.end())
            return;
        BlockReaderCacheChunkData* chunk = it->second.get();
        std::unique_lock<std::mutex> chunkLock(chunk->FMutex);
        if (chunk->FReleaseSequence != sequence)
            continue;  // a stale entry: the chunk was released again later
        chunk->FReleaseSequence = 0;
        if (chunk->FReferenceCount != 0)
            continue;  // held: it gets a new entry when its last handle goes
        bool neverUsed = chunk->FUseCount == 0;
        chunkLock.unlock();
        // Nobody holds the chunk and no handle can be made without the map lock held here.
        if (neverUsed)
            addTo(FPeriod.FEvictionsBeforeUse, FTotal.FEvictionsBeforeUse);
        FChunks.erase(it);  // its buffer goes back to the pool
    }
}

}  // namespace DeviceUtils
