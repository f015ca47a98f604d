#pragma once
// Where the samples of one QuickTime/MP4 track lie, in the coordinates of the logical file.

#include <cstdint>
#include <vector>

namespace FileInf
{

/// The expanded sample table of one track.
struct QTSampleLocations
{
    /// Sample positions in the logical file, in sample order.
    std::vector<uint64_t> FOffsets;
    /// The end of the last sample (position + size); 0 when there are no samples.
    uint64_t FEnd = 0;
};

}  // namespace FileInf
