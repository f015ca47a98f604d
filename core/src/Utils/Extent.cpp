/*
 * Does the arithmetic on half-open ranges [FBegin, FEnd): moving, comparing, uniting and printing
 * them. assign() stores a range without length as [0, 0), and shift(), unite() and the overlap
 * tests give empty ranges a case of their own. Both print paths change the stream's format flags
 * and put them back.
 */
#include "Utils/Extent.h"

#include "Log/ObjectDescriber.h"

#include <algorithm>
#include <ostream>

namespace Utils
{

void Extent::assign(uint64_t begin, uint64_t end)
{
    if (end <= begin)
    {
        FBegin = FEnd = 0;
        return;
    }
    FBegin = begin;
    FEnd = end;
}

void Extent::shift(uint64_t delta)
{
    if (isEmpty())
        return;
    FBegin += delta;
    FEnd += delta;
}

// The strict comparisons leave out neighbours: [0, 10) and [10, 20) give false here but true in
// overlapsOrTouches().
bool Extent::overlaps(const Extent& other) const
{
    return !isEmpty() && !other.isEmpty() && other.FBegin < FEnd && other.FEnd > FBegin;
}

bool Extent::overlapsOrTouches(const Extent& other) const
{
    return !isEmpty() && !other.isEmpty() && other.FBegin <= FEnd && other.FEnd >= FBegin;
}

// A gap between the two is swallowed: [0, 4) united with [8, 12) becomes [0, 12).
void Extent::unite(const Extent& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty())
    {
        *this = other;
        return;
    }
    assign(std::min(FBegin, other.FBegin), std::max(FEnd, other.FEnd));
}

bool Extent::isInside(const Extent& other) const
{
    return FBegin >= other.FBegin && FEnd <= other.FEnd;
}

void Extent::describe(Log::ObjectDescriber& describer) const
{
    std::ostream& out = describer.output();
    const auto flags = out.flags();
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    describer.field("FBegin", FBegin);
    describer.field("FEnd", FEnd);
    describer.field("Size", size());
    out.flags(flags);
}

std::ostream& operator<<(std::ostream& out, const Extent& extent)
{
    const auto flags = out.flags();
    const bool hex = (flags & std::ios_base::basefield) == std::ios_base::hex;
    const char* prefix = hex ? "0x" : "";
    out << std::noshowbase << '[' << prefix << extent.begin() << ',' << prefix << extent.end() << ">("
        << prefix << extent.size() << ')';
    out.flags(flags);
    return out;
}

}  // namespace Utils
