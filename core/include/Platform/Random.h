#pragma once
// The system's random source (getrandom), for seeds and random names.

#include <cstddef>

namespace Platform
{

/// Fills the buffer with random bytes from the kernel; waits for the pool at early boot and
/// retries after signals. False only when the kernel refuses (the buffer is then unchanged
/// in the part not yet filled).
[[nodiscard]] bool randomBytes(void* buffer, size_t size);

}  // namespace Platform
