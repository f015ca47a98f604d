// Fuzz target for the FAT directory-tree scanner and the volume analyzer: the first 64 bytes
// of the input choose the file-system record (kind, geometry, FAT and root placement) and the
// analyzer options, the rest is the device. The run must end, and the trees it leaves must be
// acyclic with every object owned once.
//
//   build-fuzz/fuzz/fuzz_FATDirectoryTreeFuzz -max_len=262144 corpus/

#include "BlockInputView.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/ByteOrder.h"
#include "VolumeAnalysisCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError);
    if (size < 64)
        return 0;
    using namespace FileSystems;
    const uint8_t* h = data;
    FileSystemInfo info;
    info.FileSystem = EFileSystem(1 + h[0] % 3);
    info.FirstSector = h[1] % 4;
    info.EndSector = info.FirstSector + Utils::fromLittleEndian32(h + 2);
    info.RelativeDataSector = Utils::fromLittleEndian16(h + 6);
    info.BlockSize = 512u << (h[8] % 8);
    info.BlockCount = Utils::fromLittleEndian32(h + 9);
    info.NumberOfFATs = h[13] % 4;
    info.LengthOfFAT = uint64_t(Utils::fromLittleEndian16(h + 14)) * 512;
    info.OffsetOfFirstFAT = uint64_t(Utils::fromLittleEndian16(h + 16)) * 512;
    info.OffsetOfRootDirectory = uint64_t(Utils::fromLittleEndian16(h + 18)) * 512;
    info.LengthOfRootDirectory = uint32_t(Utils::fromLittleEndian16(h + 20)) * 512;
    info.RootDirectoryCluster = Utils::fromLittleEndian32(h + 22);
    info.SR.add(Utils::fromLittleEndian16(h + 26), Utils::fromLittleEndian16(h + 28));
    const VolumeAnalyzerOptions options = {h[30] & 1u, (h[30] >> 1) & 1u, 0, (h[30] >> 2) & 1u};

    KxFuzz::BlockInputView device(data + 64, size - 64, KxFuzz::BlockInputView::PadWithZeros);
    KxFuzz::analyzeAndCheckVolume(device, info, options);
    return 0;
}
