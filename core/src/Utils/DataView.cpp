#include "Utils/DataView.h"

#include "Log/ObjectDescriber.h"
#include "Utils/DataViewSearchDb.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Utils
{

namespace
{
#if defined(__SSE2__)
/// Sixteen candidate starts at a time: a start is examined only when the pattern's first and
/// last bytes both match there, which on real data rejects almost every position without a
/// comparison. Data that keeps producing candidates (long runs of one byte value) hands the
/// rest of the haystack to memmem, whose time is linear in the haystack whatever its content.
const uint8_t* findFirstLast(const uint8_t* haystack, size_t haystackLength,
                             const uint8_t* pattern, size_t length)
{
    const __m128i first = _mm_set1_epi8(static_cast<char>(pattern[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(pattern[length - 1]));
    const size_t starts = haystackLength - length + 1;  // candidate starts 0 .. starts - 1
    size_t verified = 0;
    size_t i = 0;
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + i));
        const __m128i b =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + i + length - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(haystack + at + 1, pattern + 1, length - 2) == 0)
                return haystack + at;
            mask &= mask - 1;
            if (++verified > 4096 && verified > i / 16) {
                return static_cast<const uint8_t*>(
                    ::memmem(haystack + at + 1, haystackLength - at - 1, pattern, length));
            }
        }
    }
    return static_cast<const uint8_t*>(
        ::memmem(haystack + i, haystackLength - i, pattern, length));
}
#endif

/// First occurrence of the pattern in the haystack, or null. One-byte patterns use memchr.
const uint8_t* findIn(const uint8_t* haystack, size_t haystackLength, const uint8_t* pattern,
                      size_t length)
{
    if (haystackLength < length)
        return nullptr;
    if (length == 1)
        return static_cast<const uint8_t*>(std::memchr(haystack, pattern[0], haystackLength));
#if defined(__SSE2__)
    return findFirstLast(haystack, haystackLength, pattern, length);
#else
    return static_cast<const uint8_t*>(::memmem(haystack, haystackLength, pattern, length));
#endif
}

/// Holds the last (pattern length - 1) bytes already searched, so that occurrences which
/// cross from one fetched segment into the next are found without asking the view for a
/// span it may not serve. Small patterns live on the stack.
class CarryBuffer
{
public:
    explicit CarryBuffer(uint32_t patternLength) : FKeep(patternLength - 1)
    {
        if (2 * size_t(FKeep) > FInline.size()) {
            FHeap.resize(2 * size_t(FKeep));
            FData = FHeap.data();
        } else {
            FData = FInline.data();
        }
    }

    size_t length() const { return FLength; }

    /// The first occurrence that starts inside the carried bytes and ends inside the first
    /// bytes of the next piece; returns its index relative to the carried bytes' start.
    const uint8_t* joinAndFind(const uint8_t* next, size_t nextLength, const uint8_t* pattern,
                               uint32_t length, size_t& index)
    {
        const size_t take = std::min<size_t>(nextLength, FKeep);
        std::memcpy(FData + FLength, next, take);
        const uint8_t* hit = findIn(FData, FLength + take, pattern, length);
        if (hit && size_t(hit - FData) < FLength) {
            index = size_t(hit - FData);
            return hit;
        }
        return nullptr;
    }

    /// Keeps the last bytes of (carried bytes + piece) for the next piece.
    void advance(const uint8_t* piece, size_t pieceLength)
    {
        if (FKeep == 0)
            return;
        if (pieceLength >= FKeep) {
            std::memcpy(FData, piece + pieceLength - FKeep, FKeep);
            FLength = FKeep;
            return;
        }
        // A piece shorter than the kept tail: shift the old bytes and append the piece.
        const size_t total = FLength + pieceLength;
        const size_t drop = total > FKeep ? total - FKeep : 0;
        std::memmove(FData, FData + drop, FLength - drop);
        std::memcpy(FData + FLength - drop, piece, pieceLength);
        FLength = total - drop;
    }

private:
    uint32_t FKeep;
    size_t FLength = 0;
    uint8_t* FData;
    std::array<uint8_t, 256> FInline;
    std::vector<uint8_t> FHeap;
};
}  // namespace

DataView::~DataView()
{
    // The index may outlive this view in other owners' hands: it must not keep a pointer to
    // a view that is gone.
    if (FSearchDb && FSearchDb->view() == this)
        FSearchDb->setView(nullptr);
}

void DataView::hint(uint64_t) {}

bool DataView::isCancelled() const { return false; }

bool DataView::isUnreadable(uint64_t, uint64_t) { return false; }

void DataView::describe(Log::ObjectDescriber& describer) const
{
    describer.field("BlockSize", blockSize());
    describer.field("BlockCount", blockCount());
    describer.field("SegmentLength", segmentLength());
}

uint64_t DataView::scanFor(const uint8_t* pattern, uint32_t length, uint64_t begin, uint64_t end)
{
    // An index that has since been attached to another view answers for that view, not this.
    if (FSearchDb && FSearchDb->view() == this)
        return FSearchDb->scanFor(pattern, length, begin, end);
    return searchBytes(pattern, length, begin, end);
}

void DataView::setSearchDb(std::shared_ptr<DataViewSearchDb> searchDb)
{
    if (searchDb == FSearchDb)
        return;
    if (FSearchDb && FSearchDb->view() == this)
        FSearchDb->setView(nullptr);
    FSearchDb = std::move(searchDb);
    if (FSearchDb)
        FSearchDb->setView(this);
}

uint64_t DataView::size() const
{
    uint64_t result;
    if (__builtin_mul_overflow(uint64_t(blockSize()), blockCount(), &result))
        return ~uint64_t(0);
    return result;
}

uint64_t DataView::searchBytes(const uint8_t* pattern, uint32_t length, uint64_t begin,
                               uint64_t end)
{
    end = std::min(end, size());
    if (begin > end)
        return NotFound;
    if (length == 0)
        return begin < end ? begin : NotFound;
    if (!pattern || length > end - begin)
        return NotFound;
    const uint32_t segment = segmentLength();
    if (segment == 0)
        return NotFound;

    CarryBuffer carry(length);
    uint64_t position = begin;
    while (position < end) {
        // The piece runs from the position to the end of its segment. For a window whose first
        // segment starts before offset 0, segmentStart wraps and the subtraction below still
        // gives the distance into the segment (modulo 2^64).
        uint64_t into = position - segmentStart(position);
        if (into >= segment)
            into = 0;  // a view that misreports its segments: fall back to segment-sized pieces
        const uint32_t pieceLength =
            static_cast<uint32_t>(std::min<uint64_t>(segment - into, end - position));
        const uint8_t* piece = getData(position, pieceLength);
        if (!piece)
            return NotFound;

        if (carry.length() > 0) {
            size_t index;
            if (carry.joinAndFind(piece, pieceLength, pattern, length, index))
                return position - carry.length() + index;
        }
        if (const uint8_t* hit = findIn(piece, pieceLength, pattern, length))
            return position + uint64_t(hit - piece);
        carry.advance(piece, pieceLength);
        position += pieceLength;
    }
    return NotFound;
}

}  // namespace Utils
