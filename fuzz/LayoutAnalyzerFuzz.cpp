// Fuzz target for the layout analyzer over whole damaged images: the input is the device,
// swept sector by sector (the deepest scan's mode) with every recogniser on, so boot sectors,
// FAT copies and directory sectors from anywhere in it are combined into potential layouts,
// scored and turned into records; then the volume analysis of the first records reads their
// trees. Both runs must end within the device's sector count in steps, and every tree must be
// acyclic with every object owned once. The first byte's low bits switch the partition-table
// and exFAT recognisers off and on; the rest of the input is the device.
//
//   build-fuzz/fuzz/fuzz_LayoutAnalyzerFuzz -max_len=1048576 -rss_limit_mb=2048 -timeout=10 corpus/
// with a corpus seeded by fuzz/seeds/make-layout-seeds.sh (card images made by mkfs.fat and
// mkfs.exfat, cut short, their boot sectors or FATs wiped, formatted over).

#include "BlockInputView.h"
#include "FileSystems/ELayoutAnalyzerOption.h"
#include "FileSystems/LayoutAnalyzerImpl.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "VolumeAnalysisCheck.h"

#include <cstdlib>

namespace
{

/// Records whose trees are read: more only repeat the tree targets' work.
constexpr size_t kVolumesChecked = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError);
    if (size < 1)
        return 0;
    using namespace FileSystems;
    const uint8_t flags = data[0];
    KxFuzz::BlockInputView device(data + 1, size - 1, KxFuzz::BlockInputView::PadWithZeros);

    LayoutAnalyzerImpl layout(&device);
    for (uint32_t option : {loFAT12BootSectors, loFAT16BootSectors, loFAT32BootSectors, loFAT12Tables,
                            loFAT16Tables, loFAT32Tables, loFATDirectories})
        (void)layout.setOption(option, 1);
    (void)layout.setOption(loPartitionTables, flags & 1u);
    (void)layout.setOption(loExFATBootSectors, (flags >> 1) & 1u);
    (void)layout.setOption(loExFATTables, (flags >> 1) & 1u);
    (void)layout.setOption(loMode, lamSweep);
    if (layout.start() != ErrorCodes::resOK)
        return 0;
    for (uint64_t steps = 0; layout.state() == lasRunning; ++steps) {
        if (steps > device.size() / 512 + 2)
            std::abort();
        (void)layout.step();
    }

    const std::vector<FileSystemInfo>& records = layout.fileSystemInfos();
    for (size_t i = 0; i < records.size() && i < kVolumesChecked; ++i)
        KxFuzz::analyzeAndCheckVolume(device, records[i], {1, 1, 1, 0});
    return 0;
}
