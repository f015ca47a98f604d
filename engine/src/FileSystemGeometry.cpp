/*
 * Finds out where the file systems in a view place their allocation units. A layout analyzer, set
 * to a quick probe, is stepped until it stops; the sector numbers of each file system found are
 * then turned into byte offsets.
 */
#include "QM/FileSystemGeometry.h"

#include "FileSystems/FileSystemInfo.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "Utils/DataView.h"

namespace QM
{

// RelativeDataSector counts from FirstSector: with 2048 and 100 the origin is 2148 * 512 =
// 1,099,776. Values that overflow 64 bits give no geometry instead of a wrapped one.
std::optional<ContentRecognition::AllocationGeometry> allocationGeometryOf(
    const FileSystems::FileSystemInfo& info)
{
    constexpr uint64_t sector = 512;
    ContentRecognition::AllocationGeometry geometry;
    uint64_t dataSector;
    if (__builtin_mul_overflow(info.FirstSector, sector, &geometry.FBegin) ||
        __builtin_mul_overflow(info.EndSector, sector, &geometry.FEnd) ||
        __builtin_add_overflow(info.FirstSector, info.RelativeDataSector, &dataSector) ||
        __builtin_mul_overflow(dataSector, sector, &geometry.FOrigin))
        return std::nullopt;
    geometry.FUnit = info.BlockSize;
    if (!geometry.isValid())
        return std::nullopt;
    return geometry;
}

// Must run before start(). Results are ignored, so a refused option does not stop the probe.
void configureQuickProbe(FileSystems::LayoutAnalyzer& analyzer)
{
    for (uint32_t option : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 11u})
        (void)analyzer.setOption(option, 1);
    (void)analyzer.setOption(FileSystems::loMode, FileSystems::lamProbe);
    (void)analyzer.setOption(FileSystems::loProbeStartSectors, 1);
    (void)analyzer.setOption(FileSystems::loProbeAfterSectors, 1);
}

std::vector<ContentRecognition::AllocationGeometry> probeAllocationGeometry(Utils::DataView& view)
{
    std::vector<ContentRecognition::AllocationGeometry> geometry;
    FileSystems::LayoutAnalyzer analyzer(&view);
    configureQuickProbe(analyzer);
    ErrorCodes::EResult result = analyzer.start();
    while (result == ErrorCodes::resOK && analyzer.state() == FileSystems::lasRunning)
        result = analyzer.step();
    // An analysis that failed or ended early yields an empty list, not a partial one.
    if (result != ErrorCodes::resOK || analyzer.state() != FileSystems::lasDone)
        return geometry;
    for (size_t i = 0; i < analyzer.fileSystemCount(); ++i) {
        if (const auto entry = allocationGeometryOf(analyzer.fileSystemInfo(i)))
            geometry.push_back(*entry);
    }
    return geometry;
}

}  // namespace QM
