/*
 * Writes an allocation geometry's fields in hexadecimal, then restores the stream's saved flags so
 * that whatever is written next keeps its own number base.
 */
#include "ContentRecognition/AllocationGeometry.h"

#include "Log/ObjectDescriber.h"

#include <ostream>

namespace ContentRecognition
{

void AllocationGeometry::describe(Log::ObjectDescriber& describer) const
{
    std::ostream& out = describer.output();
    const auto flags = out.flags();
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    describer.field("FBegin", FBegin);
    describer.field("FEnd", FEnd);
    describer.field("FUnit", FUnit);
    describer.field("FOrigin", FOrigin);
    out.flags(flags);
}

}  // namespace ContentRecognition
