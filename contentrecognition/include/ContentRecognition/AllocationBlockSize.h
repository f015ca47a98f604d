#pragma once
// The process-wide allocation block size: the gap alignment a section gets when it is made
// without a candidate's own allocation unit, and the default step of the gap searches.

#include <cstdint>

namespace ContentRecognition
{

/// 16384 unless changed.
uint32_t allocationBlockSize();
/// Stores a power of two from 512 on; any other value is ignored.
void setAllocationBlockSize(uint32_t size);

}  // namespace ContentRecognition
