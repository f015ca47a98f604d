#pragma once
// Where the file systems of a device keep their clusters, for the reassembly of a content scan:
// files of a file system start on its cluster grid, so reassembly looks for file starts only
// there, and the gaps of a fragmented file are whole clusters.

#include "ContentRecognition/AllocationGeometry.h"

#include <optional>
#include <vector>

namespace FileSystems
{
class LayoutAnalyzer;
struct FileSystemInfo;
}

namespace Utils
{
class DataView;
}

namespace QM
{

/// Device range [FirstSector, EndSector) x 512, the cluster size as unit, and the data area's
/// start (FirstSector + RelativeDataSector) x 512 as origin. Nothing for an empty range, a
/// cluster size that is not a power of two from 512 B to 32 MiB, or offsets past 2^64.
std::optional<ContentRecognition::AllocationGeometry> allocationGeometryOf(
    const FileSystems::FileSystemInfo& info);

/// The grids of the file systems a quick probe of the view finds (its first sectors and those
/// behind every volume found); empty when it finds none.
std::vector<ContentRecognition::AllocationGeometry> probeAllocationGeometry(Utils::DataView& view);

/// The options of a quick probe: boot sectors of every kind, at the first sector and behind
/// each volume.
void configureQuickProbe(FileSystems::LayoutAnalyzer& analyzer);

}  // namespace QM
