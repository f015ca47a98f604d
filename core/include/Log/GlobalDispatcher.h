#pragma once
// The process-wide log state: the threshold the call sites test and the one sink that every
// line goes to.

#include <atomic>
#include <cstdint>
#include <memory>

namespace Log
{

class LogDispatcher;

/// Lines below this level are not built. 0 unless a test raises it.
extern std::atomic<int32_t> globalThreshold;

/// The current process-wide sink (a shared copy). From start-up on it is a
/// LogDispatcherDebugString with minimum level 0.
std::shared_ptr<LogDispatcher> globalDispatcher();

/// Makes the given sink the process-wide one and releases the slot's previous pointer. Safe
/// while other threads log: a line being dispatched keeps its sink alive until it is done.
/// A caller that wants to restore the previous sink keeps its own copy first.
void setGlobalDispatcher(std::shared_ptr<LogDispatcher> dispatcher);

}  // namespace Log
