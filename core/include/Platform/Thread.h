#pragma once
// Operating-system threads: ids, names and scheduling priority. Threads themselves are
// std::thread objects; this header covers what the standard library does not.

#include <cstdint>
#include <optional>
#include <string>

namespace Platform
{

/// The kernel's id of the calling thread (gettid), as shown by ps and in /proc.
uint32_t currentThreadId();

/// The id of the process's main thread, which is the process id.
uint32_t processId();

/// Names a thread of this process for debuggers, ps and top. Linux keeps at most 15 bytes;
/// a longer name is cut there, at the start of a UTF-8 character. False when the thread
/// does not exist or the name could not be set.
bool setThreadName(uint32_t threadId, const std::string& name);

/// The name the system holds for a thread of this process; empty when it has none.
std::string threadName(uint32_t threadId);

/// How many processors this process may run on (its affinity mask, of which the first 32
/// processors are counted); at least 1, also when the mask cannot be read.
uint32_t usableProcessorCount();

/// Sets a thread's nice value (-20 highest to 19 lowest priority). Raising the priority
/// needs a privilege; false when the system refuses.
bool setThreadNice(uint32_t threadId, int nice);

/// The nice value of a thread of this process; nothing when it cannot be read.
std::optional<int> threadNice(uint32_t threadId);

}  // namespace Platform
