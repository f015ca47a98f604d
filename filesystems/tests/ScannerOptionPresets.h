#pragma once
// The scanner option sets the directory-tree tests run with.

#include "FileSystems/EVolumeAnalyzerOption.h"

namespace ScannerOptionPresets
{
/// Walk from the root only.
inline constexpr FileSystems::VolumeAnalyzerOptions RootOnly = {0, 0, 0, 0};
/// Also look at every cluster of the data area for directories.
inline constexpr FileSystems::VolumeAnalyzerOptions DataArea = {1, 0, 0, 0};
}  // namespace ScannerOptionPresets
