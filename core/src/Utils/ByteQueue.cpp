/*
 * Queues bytes in a list of chunks, written at the back and read from the front. In each chunk the
 * unread bytes lie between FRead and FWrite, and FCount is kept equal to their sum over the
 * chunks. Writers go through reserve or hand over a whole buffer with pushChunk; readers copy out
 * with take and takeLine, or look with peek and then consume. Pointers from reserve and peek hold
 * only until a later call moves or frees the chunk.
 */
#include "Utils/ByteQueue.h"

#include <algorithm>
#include <cstring>

namespace Utils
{

// Slides the unread bytes to the buffer's start, which turns the consumed space into free space at
// the end. The two ranges may overlap, hence memmove.
void ByteQueue::Chunk::compact()
{
    if (FRead == 0)
        return;
    std::memmove(FBuffer.data(), FBuffer.data() + FRead, held());
    FWrite -= FRead;
    FRead = 0;
}

// The n bytes count as queued at once, so the caller must fill them, or cut off the unused end
// with truncate.
uint8_t* ByteQueue::reserve(size_t n)
{
    Chunk* last = FChunks.empty() ? nullptr : FChunks.back().get();
    if (last && last->FBuffer.size() - last->FWrite < n) {
        if (last->held() + n <= last->FBuffer.size()) {
            last->compact();
        } else if (last->held() + n <= kChunkSize) {
            last->compact();
            // Reached only when the buffer is smaller than kChunkSize, as one from pushChunk can
            // be, so this resize grows it.
            last->FBuffer.resize(kChunkSize);
        } else {
            last = nullptr;
        }
    }
    if (!last) {
        auto chunk = std::make_unique<Chunk>();
        chunk->FBuffer.resize(std::max(kChunkSize, n));
        last = chunk.get();
        FChunks.push_back(std::move(chunk));
    }
    uint8_t* space = last->FBuffer.data() + last->FWrite;
    last->FWrite += n;
    FCount += n;
    return space;
}

void ByteQueue::truncate(size_t n)
{
    if (n >= FCount)
        return;
    size_t kept = 0;
    size_t index = 0;
    for (; index < FChunks.size(); ++index) {
        Chunk& chunk = *FChunks[index];
        if (kept + chunk.held() >= n) {
            // With chunks of 5 and 5 bytes and n = 7, the second chunk has kept = 5 and retains 2
            // bytes.
            chunk.FWrite = chunk.FRead + (n - kept);
            break;
        }
        kept += chunk.held();
    }
    // Chunks past the cut go; an emptied cut chunk stays for the next reservation.
    FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(index + 1), FChunks.end());
    FCount = n;
}

// Returns n contiguous bytes without consuming them, merging chunks if the range crosses a border.
// With chunks of 3 and 5 bytes, peek(2, 4) needs 6 bytes in the first chunk, so all 5 of the
// second move in and it holds 8.
const uint8_t* ByteQueue::peek(size_t offset, size_t n)
{
    if (n == 0 || offset > FCount || n > FCount - offset)
        return nullptr;
    // The chunk that holds the first byte wanted.
    size_t index = 0;
    size_t start = offset;
    while (start >= FChunks[index]->held()) {
        start -= FChunks[index]->held();
        ++index;
    }
    Chunk& chunk = *FChunks[index];
    const size_t needed = start + n;
    if (chunk.held() < needed) {
        chunk.compact();
        if (chunk.FBuffer.size() < needed)
            chunk.FBuffer.resize(4 * needed);
        // Move whole following chunks in until the wanted bytes are together.
        while (chunk.held() < needed) {
            Chunk& following = *FChunks[index + 1];
            // Whole chunks move, so the last one may reach past what the peek needs.
            if (chunk.FWrite + following.held() > chunk.FBuffer.size())
                chunk.FBuffer.resize(std::max(4 * needed, chunk.FWrite + following.held()));
            std::memcpy(chunk.FBuffer.data() + chunk.FWrite,
                        following.FBuffer.data() + following.FRead, following.held());
            chunk.FWrite += following.held();
            FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(index + 1));
        }
    }
    return chunk.FBuffer.data() + chunk.FRead + start;
}

void ByteQueue::consume(size_t n)
{
    if (n >= FCount) {
        clear();
        return;
    }
    // At least one byte remains from here on, so the loop below stops before the list runs empty.
    FCount -= n;
    // Whole chunks go, empty ones too (a truncation can leave one before later chunks).
    while (FChunks.front()->held() <= n) {
        n -= FChunks.front()->held();
        FChunks.pop_front();
    }
    FChunks.front()->FRead += n;
}

void ByteQueue::clear()
{
    FChunks.clear();
    FCount = 0;
}

void ByteQueue::pushChunk(std::vector<uint8_t> bytes)
{
    if (bytes.empty())
        return;
    auto chunk = std::make_unique<Chunk>();
    // The size must be read before the move empties the vector.
    chunk->FWrite = bytes.size();
    chunk->FBuffer = std::move(bytes);
    FCount += chunk->FWrite;
    FChunks.push_back(std::move(chunk));
}

void ByteQueue::append(const void* data, size_t n)
{
    if (n == 0)
        return;
    std::memcpy(reserve(n), data, n);
}

size_t ByteQueue::take(void* buffer, size_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t taken = 0;
    while (taken < n && !FChunks.empty()) {
        Chunk& front = *FChunks.front();
        const size_t piece = std::min(n - taken, front.held());
        std::memcpy(out + taken, front.FBuffer.data() + front.FRead, piece);
        taken += piece;
        // May free the front chunk, so the reference is dead after this. For an empty chunk the
        // piece is 0 and this call removes it, which keeps the loop moving.
        consume(piece);
    }
    return taken;
}

// Takes a line ended by CR, LF or CR LF and drops the terminator: "ab\r\ncd" yields "ab" and
// leaves "cd". Without a terminator it returns false and changes neither the queue nor the line.
bool ByteQueue::takeLine(std::string& line)
{
    size_t length = 0;  // bytes before the terminator
    for (size_t index = 0; index < FChunks.size(); ++index) {
        const Chunk& chunk = *FChunks[index];
        const uint8_t* bytes = chunk.FBuffer.data() + chunk.FRead;
        for (size_t i = 0; i < chunk.held(); ++i) {
            if (bytes[i] != '\r' && bytes[i] != '\n') {
                ++length;
                continue;
            }
            size_t terminator = 1;
            if (bytes[i] == '\r') {
                // An LF right after the CR belongs to the terminator, also in the next chunk.
                const uint8_t* next = nullptr;
                if (i + 1 < chunk.held())
                    next = bytes + i + 1;
                else if (index + 1 < FChunks.size())
                    next = FChunks[index + 1]->FBuffer.data() + FChunks[index + 1]->FRead;
                if (next && *next == '\n')
                    terminator = 2;
            }
            line.resize(length);
            if (length > 0)
                take(line.data(), length);
            // The terminator's length was settled before take, which may have freed the chunk that
            // bytes points into.
            consume(terminator);
            return true;
        }
    }
    return false;
}

}  // namespace Utils
