// Fuzz target for the exFAT directory-tree scanner under the volume analyzer: the first 32
// bytes of the input choose the file-system record (geometry, FAT and root placement, a sweep
// range) and the analyzer options, the rest is the device. The run must end within the
// device's sector count in steps, and the tree it leaves must be acyclic with every object
// owned once.
//
//   build-fuzz/fuzz/fuzz_ExFATDirectoryTreeFuzz -max_len=262144 corpus/
// A useful seed is the first 256 KiB of a small mkfs.exfat image with files, behind a header
// of RelativeDataSector, BlockSize shift, BlockCount, FAT and root fields taken from its boot
// sector.

#include "FuzzView.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/ByteOrder.h"
#include "VolumeAnalysisCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError);
    if (size < 32)
        return 0;
    using namespace FileSystems;
    const uint8_t* h = data;
    FileSystemInfo info;
    info.FileSystem = fsExFAT;
    info.FirstSector = h[0] % 4;
    info.EndSector = info.FirstSector + Utils::fromLittleEndian32(h + 1);
    info.RelativeDataSector = Utils::fromLittleEndian16(h + 5);
    info.BlockSize = 512u << (h[7] % 10);
    info.BlockCount = Utils::fromLittleEndian32(h + 8);
    info.NumberOfFATs = h[12] % 3;
    info.LengthOfFAT = uint64_t(Utils::fromLittleEndian16(h + 13)) * 512;
    info.OffsetOfFirstFAT = uint64_t(Utils::fromLittleEndian16(h + 15)) * 512;
    info.RootDirectoryCluster = Utils::fromLittleEndian32(h + 17);
    info.SR.add(Utils::fromLittleEndian16(h + 21), Utils::fromLittleEndian16(h + 23));
    const VolumeAnalyzerOptions options = {h[25] & 1u, (h[25] >> 1) & 1u, 0, 0};

    KxFuzz::FuzzView device(data + 32, size - 32);
    KxFuzz::analyzeAndCheckVolume(device, info, options);
    return 0;
}
