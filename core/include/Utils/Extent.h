#pragma once
// A half-open byte range [begin, end) of 64-bit offsets. An empty extent is always stored as
// [0,0), whatever offsets it was built from.

#include <cstdint>
#include <iosfwd>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{

class Extent
{
public:
    Extent() = default;
    /// An end below the begin is raised to the begin; an empty result becomes [0,0).
    Extent(uint64_t begin, uint64_t end) { assign(begin, end); }

    /// Sets both sides; an empty (or reversed) range becomes [0,0).
    void assign(uint64_t begin, uint64_t end);
    /// Sets one side; an extent that becomes empty (or reversed) turns into [0,0).
    void setBegin(uint64_t begin) { assign(begin, FEnd); }
    void setEnd(uint64_t end) { assign(FBegin, end); }
    /// Moves a non-empty extent by delta bytes (wrapping like unsigned arithmetic).
    void shift(uint64_t delta);

    uint64_t begin() const { return FBegin; }
    uint64_t end() const { return FEnd; }
    /// FEnd - FBegin; also after a shift that wrapped the end past 2^64.
    uint64_t size() const { return FEnd - FBegin; }
    bool isEmpty() const { return FBegin == FEnd; }

    /// Both non-empty and sharing at least one byte.
    bool overlaps(const Extent& other) const;
    /// Both non-empty and sharing a byte or meeting at one end.
    bool overlapsOrTouches(const Extent& other) const;
    /// Becomes the smallest extent holding both; an empty side contributes nothing.
    void unite(const Extent& other);
    /// This extent lies within other / other lies within this extent.
    bool isInside(const Extent& other) const;
    bool contains(const Extent& other) const { return other.isInside(*this); }

    /// Order used to sort and search: by begin, then the smaller size first.
    friend bool operator<(const Extent& a, const Extent& b)
    {
        return a.FBegin != b.FBegin ? a.FBegin < b.FBegin : a.size() < b.size();
    }
    friend bool operator==(const Extent& a, const Extent& b)
    {
        return a.FBegin == b.FBegin && a.FEnd == b.FEnd;
    }

    /// FBegin, FEnd and Size, in hexadecimal.
    void describe(Log::ObjectDescriber& describer) const;

private:
    uint64_t FBegin = 0;
    uint64_t FEnd = 0;
};

/// "[16,32>(16)"; with the stream in hexadecimal "[0x10,0x20>(0x10)".
std::ostream& operator<<(std::ostream& out, const Extent& extent);

}  // namespace Utils
