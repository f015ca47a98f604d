/*
 * Answers whether a cluster is allocated by finding its bit in the allocation bitmap, whose bytes
 * are located in the view through FExtents.
 */
#include "FileSystems/ExFATBitmap.h"

#include <utility>

namespace FileSystems
{

ExFATBitmap::ExFATBitmap(Utils::DataView* view, const FileSystemInfo& info, Utils::ExtentSet extents)
    : Utils::DataViewDelegate(view), FFileSystemInfo(info), FExtents(std::move(extents))
{
}

EClusterAllocation ExFATBitmap::allocation(uint32_t cluster)
{
    if (cluster < 2 || cluster - 2 >= FFileSystemInfo.BlockCount)
        return caUnknown;
    // Bit 0 stands for cluster 2: cluster 12 is bit 10, so bit 2 of byte 1.
    const uint64_t bit = cluster - 2;
    // Clusters are mostly asked for in order: the last byte read answers the next seven.
    if (!FLastByteValid || FLastByteIndex != bit / 8) {
        Utils::ExtentSet located;
        // A byte that cannot be located leaves the cached byte as it was.
        if (!FExtents.mapRange(Utils::Extent(bit / 8, bit / 8 + 1), located) || located.sum() != 1)
            return caUnknown;
        const uint8_t* byte = getData(located.front().begin(), 1);
        if (!byte)
            return caUnknown;
        FLastByteIndex = bit / 8;
        FLastByte = *byte;
        FLastByteValid = true;
    }
    return (FLastByte >> (bit % 8)) & 1 ? caAllocated : caFree;
}

}  // namespace FileSystems
