#pragma once
// The options of the volume analysis (unsigned 64-bit values by index; non-zero counts as set).
// Every directory-tree scanner gets a copy of all of them.

#include <array>
#include <cstdint>

namespace FileSystems
{

enum EVolumeAnalyzerOption : uint32_t
{
    /// Every sector of the data area is a candidate directory sector (unless
    /// vaoSweepRanges is set). Set after reset.
    vaoDataArea = 0,
    /// The candidate directory sectors are the ranges the layout sweep recorded (SR).
    vaoSweepRanges = 1,
    /// Handed to the scanners; none of them reads it.
    vaoReserved = 2,
    /// FAT: a sector without "." entry and without volume label may still start a directory.
    vaoLenientDirectoryStart = 3,
};

inline constexpr uint32_t VolumeAnalyzerOptionCount = 4;

using VolumeAnalyzerOptions = std::array<uint64_t, VolumeAnalyzerOptionCount>;

/// The values after reset: {1, 0, 0, 0}.
inline constexpr VolumeAnalyzerOptions DefaultVolumeAnalyzerOptions = {1, 0, 0, 0};

}  // namespace FileSystems
