#pragma once
// The read side of every analysis: a random-access view of bytes addressed by 64-bit offsets
// from the view's start, which hands out pointers to contiguous bytes instead of copying them.
// Device views, windows onto them (SubsetDataView), analyzers that forward to a view
// (DataViewDelegate) and views over streams (RandomAccessStreamDataView) all share it.
//
// A view never owns the view or stream underneath; it serves one thread at a time, and reading
// through it may change its internal buffers.

#include "Utils/DataAccessError.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{

class DataViewSearchDb;

class DataView
{
public:
    /// The "not found" answer of scanFor and searchBytes.
    static constexpr uint64_t NotFound = ~uint64_t(0);

    DataView() = default;
    /// Detaches the attached index (if it still refers to this view) and releases it.
    virtual ~DataView();
    DataView(const DataView&) = delete;
    DataView& operator=(const DataView&) = delete;

    /// The device offset of a view offset: identity for a root view, the window's start added
    /// for windows.
    virtual uint64_t absolutePosition(uint64_t offset) const = 0;
    /// Advice about a coming access. No view acts on it; windows pass it on.
    virtual void hint(uint64_t offset);
    /// Bytes per block of the data underneath.
    virtual uint32_t blockSize() const = 0;
    /// Blocks in the view; the view's addressable size is blockSize() x blockCount().
    virtual uint64_t blockCount() const = 0;
    /// The unit in which the view holds data: getData is sure to serve any span that lies
    /// within one segment.
    virtual uint32_t segmentLength() const = 0;
    /// The view offset at which the segment holding the offset begins. For a window that starts
    /// inside a segment of the view below, the first segment begins before offset 0 and the
    /// answer wraps below 0 (modulo 2^64).
    virtual uint64_t segmentStart(uint64_t offset) const = 0;
    /// The first offset at or after begin at which the whole pattern occurs and ends at or
    /// before end (lowered to the view's size); NotFound when there is none or when bytes it
    /// needs cannot be fetched. Answered by the attached index when there is one, else by
    /// searchBytes. Never throws.
    virtual uint64_t scanFor(const uint8_t* pattern, uint32_t length, uint64_t begin,
                             uint64_t end);
    /// Whether reads through the view have been cancelled.
    virtual bool isCancelled() const;
    /// Whether any byte of [offset, offset + length) is one the device could not supply: getData
    /// serves such bytes as zeros. Windows and forwarding views ask the view underneath; a
    /// view whose bytes are all there answers false. May read to find out.
    virtual bool isUnreadable(uint64_t offset, uint64_t length);
    /// Writes BlockSize, BlockCount and SegmentLength; subclasses add their own fields after
    /// these.
    virtual void describe(Log::ObjectDescriber& describer) const;
    /// A pointer to length contiguous bytes starting at offset, or null when the view cannot
    /// supply them (outside the view, a failed or cancelled read, a span longer than the view
    /// holds in one piece). The pointer stays valid until the next getData on this view or on
    /// a view that shares the view underneath.
    virtual const uint8_t* getData(uint64_t offset, uint32_t length) = 0;

    /// Attaches a pattern search index (or none, with an empty pointer). The index attached
    /// before is detached from this view first; attaching the one already attached does
    /// nothing.
    void setSearchDb(std::shared_ptr<DataViewSearchDb> searchDb);
    /// The attached index, empty when none is attached.
    std::shared_ptr<DataViewSearchDb> getSearchDb() const { return FSearchDb; }

    /// blockSize() x blockCount(), saturated at 2^64 - 1 when a hostile block count would make
    /// the product wrap.
    uint64_t size() const;

    /// The plain segment-by-segment search that scanFor uses when no index answers. The end is
    /// lowered to size(); begin above the end, a pattern longer than the range, a view with
    /// segment length 0 or a failed fetch all answer NotFound.
    uint64_t searchBytes(const uint8_t* pattern, uint32_t length, uint64_t begin, uint64_t end);

    /// getData, or DataAccessError{offset, length} when it answers null.
    const uint8_t* getDataOrThrow(uint64_t offset, uint32_t length)
    {
        const uint8_t* data = getData(offset, length);
        if (!data)
            throw DataAccessError{offset, length};
        return data;
    }

    /// A copy of the sizeof(R) bytes at offset, exactly as they stand in the view (no byte
    /// order conversion), or DataAccessError{offset, sizeof(R)}. R is a fixed-size record such
    /// as std::array<uint8_t, N> or an unsigned integer read in host order.
    template <typename R>
    R readOrThrow(uint64_t offset)
    {
        static_assert(std::is_trivially_copyable_v<R>, "records are copied byte for byte");
        static_assert(sizeof(R) <= UINT32_MAX, "records are small");
        R record;
        std::memcpy(&record, getDataOrThrow(offset, static_cast<uint32_t>(sizeof(R))),
                    sizeof(R));
        return record;
    }

    /// getData of count x 4 bytes; null also when that byte count does not fit 32 bits. The
    /// bytes are unaligned: decode the elements with Utils::fromLittleEndian32 or the big-endian
    /// reader.
    const uint8_t* getUInt32Array(uint64_t offset, uint32_t count)
    {
        if (count > UINT32_MAX / 4)
            return nullptr;
        return getData(offset, count * 4);
    }

private:
    std::shared_ptr<DataViewSearchDb> FSearchDb;
};

}  // namespace Utils
