#pragma once
// The kernel's id of the calling thread, as log lines show it.

#include <cstdint>

namespace Platform
{

/// The calling thread's id (gettid), cached per thread.
uint32_t currentThreadId();

}  // namespace Platform
