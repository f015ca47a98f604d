#pragma once
// The byte ranges of the scanned view that the block cache reported unreadable in one scan.

#include "Utils/ExtentSet.h"

#include <cstdint>
#include <mutex>

namespace QM
{

/// Filled by the engine's defect callback and read by the writer thread, each on its own
/// thread; every operation takes the one lock.
class UnreadableRanges
{
public:
    void add(uint64_t begin, uint64_t end);
    /// Whether any byte of [begin, end) was reported unreadable.
    [[nodiscard]] bool touches(uint64_t begin, uint64_t end) const;
    void clear();

private:
    mutable std::mutex FMutex;
    Utils::ExtentSet FRanges;  ///< merged, sorted
};

}  // namespace QM
