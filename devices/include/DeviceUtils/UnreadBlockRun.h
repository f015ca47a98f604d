#pragma once
// A run of blocks that a chunk of the block reader cache holds without device data.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace DeviceUtils
{

/// Blocks whose bytes the device did not supply: they read as zeros. A lost run will not be
/// read in this scan: it failed when read, or the time for reading its bad area again is
/// spent. Otherwise the blocks were passed over, because reads around them failed and trying
/// every block of a bad area costs far too long on a failing card: they may still be readable,
/// and the cache tries them again before it hands them to a reader that needs them.
struct UnreadBlockRun
{
    uint64_t FFirstBlock = 0;  ///< in the reader's blocks
    uint32_t FBlockCount = 0;
    bool FLost = false;

    friend bool operator==(const UnreadBlockRun&, const UnreadBlockRun&) = default;

    /// Whether the run holds passed-over blocks in [first, end): blocks a reader of that
    /// range gets only after they were read again.
    [[nodiscard]] bool passedOverIn(uint64_t first, uint64_t end) const
    {
        return !FLost && FFirstBlock < end && first < FFirstBlock + FBlockCount;
    }
};

/// Whether any of the runs holds passed-over blocks in [first, end).
[[nodiscard]] inline bool passedOverIn(const std::vector<UnreadBlockRun>& runs, uint64_t first, uint64_t end)
{
    return std::any_of(runs.begin(), runs.end(),
                       [first, end](const UnreadBlockRun& run) { return run.passedOverIn(first, end); });
}

}  // namespace DeviceUtils
