#include "DeviceUtils/BlockReaderCacheNew.h"

#include "ChunkRescue.h"
#include "DeviceUtils/BlockReaderCacheChunk.h"
#include "DeviceUtils/BlockReaderCacheRequest.h"
#include "DeviceUtils/DefectHandler.h"
#include "DeviceUtils/ReadClock.h"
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
      FBlocksPerChunk(FBlockSize ? FChunkSize / FBlockSize : 0),
      FClock(dynamic_cast<const ReadClock*>(FReader.get())),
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

std::shared_ptr<BlockReaderCacheChunk> BlockReaderCacheNew::getChunk(uint64_t chunkIndex, uint64_t needFirst,
                                                                  uint64_t needEnd)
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
        // A chunk with passed-over blocks the reader needs goes to the worker, which tries them.
        if (it != FChunks.end() && !passedOverIn(it->second->FUnread, needFirst, needEnd)) {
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

    BlockReaderCacheRequest request(chunkIndex, needFirst, needEnd);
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

    {
        std::unique_lock<std::mutex> lock(request.FMutex);
        request.FDoneSignal.wait(lock, [&] { return request.FDone; });
    }
    auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    addTo(FPeriod.FWaitTime, FTotal.FWaitTime, uint64_t(std::max<int64_t>(waited.count(), 0)));
    addTo(FPeriod.FWaits, FTotal.FWaits);
    // The reports of the blocks tried for this reader reach the handlers before it sees them.
    deliverReports();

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
    if (it != FChunks.end() && !passedOverIn(it->second->FUnread, request.FNeedFirst, request.FNeedEnd)) {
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
    if (answerWithoutReading(request))
        return;
    uint64_t index = request.FChunkIndex;
    BlockReaderCacheChunkData* chunk = nullptr;
    auto cached = FChunks.find(index);
    const bool miss = cached == FChunks.end();
    try {
        if (miss) {
            addTo(FPeriod.FCacheMisses, FTotal.FCacheMisses);
            chunk = readAndAdd(index);
        } else {
            addTo(FPeriod.FDelayedCacheHits, FTotal.FDelayedCacheHits);
            chunk = cached->second.get();
        }
        chunk = settle(chunk, request.FNeedFirst, request.FNeedEnd);
    } catch (const std::bad_alloc&) {
        // An exception would end the process from this thread and leave the reader
        // waiting: the reader gets no chunk instead.
        KX_LOG_THIS(Log::llError) << "No memory for chunk " << index;
        chunk = nullptr;
    }
    answer(request, chunk, chunk ? chunk->FResult : ErrorCodes::resInternalError);
    if (miss) {
        // Reading ahead into a bad area would only make the next reader wait behind failures.
        const bool inBadArea = FBadAreaEnd == (index + 1) * FBlocksPerChunk;
        FNextReadAhead = index + 1;
        FReadAheadEnd = inBadArea ? FNextReadAhead
                                  : std::min(index + 1 + FReadAheadChunks.load(std::memory_order_relaxed), FChunkCount);
    }
    evict();
}

void BlockReaderCacheNew::answerWaitingHits()
{
    while (!FDeferred) {
        BlockReaderCacheRequest* request = nextRequest();
        if (!request)
            return;
        if (!answerWithoutReading(*request)) {
            // A reader that needs a read waits for the end of the batch.
            FDeferred = request;
            return;
        }
    }
}

void BlockReaderCacheNew::serveOtherReaders()
{
    while (!FDeferred) {
        BlockReaderCacheRequest* request = nextRequest();
        if (!request)
            return;
        if (answerWithoutReading(*request))
            continue;
        if (std::find(FBusyChunks.begin(), FBusyChunks.end(), request->FChunkIndex) != FBusyChunks.end()) {
            // A chunk that is being read waits for the end of that read.
            FDeferred = request;
            return;
        }
        serve(*request);
    }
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

void BlockReaderCacheNew::lose(uint64_t first, uint64_t end, ErrorCodes::EResult result)
{
    for (const UnreadBlockRun& run : FBad.markLost(first, end))
        addReport(result == ErrorCodes::resOK ? ErrorCodes::resIOError : result, run.FFirstBlock, run.FBlockCount);
}

void BlockReaderCacheNew::record(const ChunkRescue& rescue, uint64_t first)
{
    // One run per stretch of blocks in the same state and with the same result.
    const uint32_t count = rescue.count();
    for (uint32_t runStart = 0, b = 1; b <= count; ++b) {
        if (b < count && rescue.state(b) == rescue.state(runStart) && rescue.result(b) == rescue.result(runStart))
            continue;
        const uint64_t begin = first + runStart;
        const uint64_t end = first + b;
        switch (rescue.state(runStart)) {
        case ChunkRescue::bsRead:
            FBad.markRead(begin, end);
            addReport(ErrorCodes::resOK, begin, uint32_t(end - begin));
            break;
        case ChunkRescue::bsFailed:
            lose(begin, end, rescue.result(runStart));
            break;
        case ChunkRescue::bsUntried:
            // Once nothing may be tried again, a block passed over is as good as lost.
            if (retriesStopped())
                lose(begin, end, rescue.result(runStart));
            else
                FBad.markPassedOver(begin, end);
            break;
        }
        runStart = b;
    }
}

bool BlockReaderCacheNew::readRun(uint64_t first, uint32_t count, uint8_t* buffer, ErrorCodes::EResult firstResult,
                                  std::chrono::steady_clock::duration& failureTime)
{
    const bool afterBadArea = first == FBadAreaEnd;
    ErrorCodes::EResult result = firstResult;
    // Blocks right after a bad area are probed from their end (one failed read when the area
    // goes on) rather than read whole first.
    if (result == ErrorCodes::resOK && !afterBadArea) {
        result = FReader->readBlocks(first, count, buffer);
        if (result == ErrorCodes::resOK) {
            FBad.markRead(first, first + count);
            addReport(result, first, count);
            return true;
        }
    }
    if (retriesStopped()) {
        // A cancelled scan reads nothing more of a bad area.
        std::memset(buffer, 0, size_t(count) * FBlockSize);
        lose(first, first + count, result);
        return false;
    }
    const auto allowance = [limit = std::chrono::steady_clock::duration(kRescueFailureTime),
                            spent = failureTime](std::chrono::steady_clock::duration time) {
        return spent + time < limit;
    };
    ChunkRescue rescue(*FReader, first, count, FBlockSize, buffer,
                       result == ErrorCodes::resOK ? ErrorCodes::resIOError : result, FStop, FAbortRetries, FClock,
                       allowance, [this] { serveOtherReaders(); });
    if (afterBadArea)
        rescue.fromTheEnd();
    else
        (void)rescue.forward(0, count);
    failureTime += rescue.failureTime();
    for (uint32_t b = 0; b < count; ++b)
        if (rescue.state(b) != ChunkRescue::bsRead)
            std::memset(buffer + size_t(b) * FBlockSize, 0, FBlockSize);
    record(rescue, first);
    return rescue.state(count - 1) == ChunkRescue::bsRead;
}

BlockReaderCacheNew::BusyChunk::BusyChunk(BlockReaderCacheNew& cache, uint64_t chunkIndex) : FCache(cache)
{
    FCache.FBusyChunks.push_back(chunkIndex);
}

BlockReaderCacheNew::BusyChunk::~BusyChunk()
{
    FCache.FBusyChunks.pop_back();
}

BlockReaderCacheChunkData* BlockReaderCacheNew::readAndAdd(uint64_t chunkIndex)
{
    const BusyChunk busy(*this, chunkIndex);
    const uint64_t firstBlock = chunkIndex * FBlocksPerChunk;
    ChunkBuffer buffer = FBuffers.take();

    uint32_t blockCount = FBlocksPerChunk;
    if (firstBlock + blockCount > FBlockCount) {
        // The short last chunk: the bytes past the device's end read as zeros.
        blockCount = uint32_t(FBlockCount - firstBlock);
        std::memset(buffer.get() + size_t(blockCount) * FBlockSize, 0,
                    FChunkSize - size_t(blockCount) * FBlockSize);
    }
    const uint64_t endBlock = firstBlock + blockCount;

    // A chunk whose read-ahead failed is not read whole a second time.
    ErrorCodes::EResult known = ErrorCodes::resOK;
    if (auto failed = FFailedAhead.find(chunkIndex); failed != FFailedAhead.end()) {
        known = failed->second;
        FFailedAhead.erase(failed);
    }
    // Blocks known to be bad (from before the chunk was evicted) are not read again: only the
    // stretches between them are, each in one read where it can.
    bool lastRead = true;
    std::chrono::steady_clock::duration failureTime{0};
    uint64_t at = firstBlock;
    for (const UnreadBlockRun& bad : FBad.runs(firstBlock, endBlock)) {
        if (bad.FFirstBlock > at)
            (void)readRun(at, uint32_t(bad.FFirstBlock - at), buffer.get() + (at - firstBlock) * FBlockSize, known,
                          failureTime);
        std::memset(buffer.get() + (bad.FFirstBlock - firstBlock) * FBlockSize, 0, size_t(bad.FBlockCount) * FBlockSize);
        at = bad.FFirstBlock + bad.FBlockCount;
        lastRead = at < endBlock;
    }
    if (at < endBlock)
        lastRead = readRun(at, uint32_t(endBlock - at), buffer.get() + (at - firstBlock) * FBlockSize, known,
                           failureTime);
    // The next chunk is taken as part of the area this one ends in.
    FBadAreaEnd = lastRead ? UINT64_MAX : endBlock;
    return add(std::make_unique<BlockReaderCacheChunkData>(this, ErrorCodes::resOK, FChunkSize, chunkIndex,
                                                           std::move(buffer), chunkRuns(chunkIndex)));
}

std::vector<UnreadBlockRun> BlockReaderCacheNew::chunkRuns(uint64_t chunkIndex) const
{
    const uint64_t firstBlock = chunkIndex * FBlocksPerChunk;
    return FBad.runs(firstBlock, std::min(firstBlock + FBlocksPerChunk, FBlockCount));
}

void BlockReaderCacheNew::rereadRun(uint64_t first, uint32_t count, uint8_t* buffer)
{
    const std::pair<uint64_t, uint64_t> area = FBad.areaAround(first);
    const auto areaSpent = FBad.charged(area.first, area.second);
    const std::chrono::steady_clock::duration total = FRereadTime.load();
    const std::chrono::steady_clock::duration perArea = FAreaRereadTime.load();
    const auto allowance = [&](std::chrono::steady_clock::duration time) {
        return FRereadSpent + time < total && areaSpent + time < perArea;
    };
    if (!allowance(std::chrono::steady_clock::duration(0)))
        return;
    ChunkRescue rescue(*FReader, first, count, FBlockSize, buffer, ErrorCodes::resIOError, FStop, FAbortRetries,
                       FClock, allowance, [this] { serveOtherReaders(); });
    // From the end: a run that a first pass passed over when its time ran out mostly goes on
    // past the bad blocks that stopped it, and one read back from its end finds where they
    // end. When its last block fails too, the run is bad from end to end as far as anyone can
    // tell, and probing inside it would spend the area's time where nothing is to be had.
    rescue.reread();
    for (uint32_t b = 0; b < count; ++b)
        if (rescue.state(b) != ChunkRescue::bsRead)
            std::memset(buffer + size_t(b) * FBlockSize, 0, FBlockSize);
    FRereadSpent += rescue.failureTime();
    FBad.charge(first, rescue.failureTime());
    record(rescue, first);
}

BlockReaderCacheChunkData* BlockReaderCacheNew::settle(BlockReaderCacheChunkData* chunk, uint64_t needFirst,
                                                       uint64_t needEnd)
{
    if (!chunk || !chunk->FData || !passedOverIn(chunk->FUnread, needFirst, needEnd))
        return chunk;
    // Other readers are served while blocks are tried, and their work may evict this chunk:
    // what is needed of it is copied first.
    const uint64_t chunkIndex = chunk->FChunkIndex;
    const BusyChunk busy(*this, chunkIndex);
    const uint64_t chunkFirst = chunkIndex * FBlocksPerChunk;
    ChunkBuffer buffer = FBuffers.take();
    std::memcpy(buffer.get(), chunk->FData.get(), FChunkSize);
    const std::vector<UnreadBlockRun> runs = chunk->FUnread;
    chunk = nullptr;
    for (const UnreadBlockRun& run : runs) {
        if (!run.passedOverIn(needFirst, needEnd))
            continue;
        // The whole run, once: a reader that needs part of it mostly needs the rest soon. A run
        // followed by a lost block (passed over by skipping ahead through a bad area, with
        // failed blocks on both sides) is not tried: only a run that may end in readable blocks
        // is. What stays untried lies inside the bad area and is lost, so that its zeros stay
        // zeros for every reader.
        const uint64_t after = run.FFirstBlock + run.FBlockCount;
        const std::vector<UnreadBlockRun> next = FBad.runs(after, std::min(after + 1, FBlockCount));
        const bool lostAfter = !next.empty() && next.front().FLost;
        if (!retriesStopped() && !lostAfter)
            rereadRun(run.FFirstBlock, run.FBlockCount, buffer.get() + (run.FFirstBlock - chunkFirst) * FBlockSize);
        for (const UnreadBlockRun& left : FBad.runs(run.FFirstBlock, run.FFirstBlock + run.FBlockCount))
            if (!left.FLost)
                lose(left.FFirstBlock, left.FFirstBlock + left.FBlockCount, ErrorCodes::resIOError);
    }
    return add(std::make_unique<BlockReaderCacheChunkData>(this, ErrorCodes::resOK, FChunkSize, chunkIndex,
                                                           std::move(buffer), chunkRuns(chunkIndex)));
}

BlockReaderCacheChunkData* BlockReaderCacheNew::add(std::unique_ptr<BlockReaderCacheChunkData> chunk)
{
    BlockReaderCacheChunkData* added = chunk.get();
    const uint64_t chunkIndex = chunk->FChunkIndex;
    std::lock_guard<std::mutex> lock(FMapMutex);
    auto& slot = FChunks[chunkIndex];
    if (slot) {
        // Handles may still point at the chunk it replaces, which therefore lives on until the
        // last of them goes; its release-order entry no longer matches the slot and is skipped.
        std::lock_guard<std::mutex> chunkLock(slot->FMutex);
        if (slot->FReleaseSequence != 0) {
            std::lock_guard<std::mutex> releaseLock(FReleaseMutex);
            FReleaseOrder.erase(slot->FReleaseSequence);
            slot->FReleaseSequence = 0;
        }
    }
    if (slot)
        FReplaced.push_back(std::move(slot));
    slot = std::move(chunk);
    return added;
}

bool BlockReaderCacheNew::readAheadChunk(uint64_t chunkIndex)
{
    const uint64_t firstBlock = chunkIndex * FBlocksPerChunk;
    const uint32_t blockCount = uint32_t(std::min<uint64_t>(FBlocksPerChunk, FBlockCount - firstBlock));
    // A chunk with blocks known to be bad is left to a reader.
    if (!FBad.runs(firstBlock, firstBlock + blockCount).empty())
        return false;
    ChunkBuffer buffer = FBuffers.take();
    if (blockCount < FBlocksPerChunk)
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
        answerWaitingHits();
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

void BlockReaderCacheNew::dropReplaced()
{
    std::erase_if(FReplaced, [](const std::unique_ptr<BlockReaderCacheChunkData>& chunk) {
        // No handle can be made for a replaced chunk any more: once none is left, none comes.
        std::lock_guard<std::mutex> lock(chunk->FMutex);
        return chunk->FReferenceCount == 0;
    });
}

void BlockReaderCacheNew::evict()
{
    if (!FReplaced.empty())
        dropReplaced();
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
