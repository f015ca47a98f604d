#pragma once
// The process-wide log state: the threshold the call sites test and the one sink that every
// line goes to.

#include <atomic>
#include <cstdint>
#include <memory>

namespace Log
{

class LogDispatcher;

/// Lines below this level are not built. It follows the minimum level of the process-wide
/// sink (setGlobalDispatcher sets it); a caller may raise it further to silence more.
extern std::atomic<int32_t> globalThreshold;

/// The current process-wide sink (a shared copy). From start-up on it is a
/// LogDispatcherDebugString whose minimum level is startupLevel(getenv("KX_LOG_LEVEL")):
/// warnings and errors only, unless that setting asks for more (KX_LOG_LEVEL=trace).
std::shared_ptr<LogDispatcher> globalDispatcher();

/// Makes the given sink the process-wide one, sets globalThreshold to its minimum level and
/// releases the slot's previous pointer. Safe while other threads log: a line being
/// dispatched keeps its sink alive until it is done. A caller that wants to restore the
/// previous sink keeps its own copy first; putting it back restores its threshold too.
void setGlobalDispatcher(std::shared_ptr<LogDispatcher> dispatcher);

}  // namespace Log
