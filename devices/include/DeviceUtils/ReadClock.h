#pragma once
// The clock by which the block reader cache measures how long its failed device reads take.

#include <chrono>

namespace DeviceUtils
{

/// The cache measures with the steady clock, unless its block reader implements this interface
/// as well: then the reader's clock counts. A reader that stands in for a slow device (in a
/// test) can so make a failed read cost the cache a second without anyone waiting a second.
class ReadClock
{
public:
    virtual ~ReadClock() = default;
    /// The time now; only the difference between two readings means anything. Any thread.
    virtual std::chrono::steady_clock::time_point readClockNow() const = 0;
};

}  // namespace DeviceUtils
