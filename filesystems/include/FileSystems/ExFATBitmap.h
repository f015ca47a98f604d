#pragma once
// The allocation bitmap of an exFAT volume: where its bytes lie (volume-relative byte
// extents, in bitmap order) and, read on demand, whether a cluster is marked in use. The scan
// locates it once; no step of the scan depends on it.

#include "FileSystems/FileSystemInfo.h"
#include "Utils/DataViewDelegate.h"
#include "Utils/ExtentSet.h"

#include <cstdint>

namespace FileSystems
{

/// The bitmap's answer for one cluster.
enum EClusterAllocation : uint32_t
{
    caUnknown = 0,  ///< the bit lies outside the bitmap or cannot be read
    caFree = 1,
    caAllocated = 2,
};

class ExFATBitmap : public Utils::DataViewDelegate
{
public:
    /// view is the volume view (or a scanner over it); not owned. extents are the bitmap's
    /// bytes, volume-relative, in bitmap order.
    ExFATBitmap(Utils::DataView* view, const FileSystemInfo& info, Utils::ExtentSet extents);

    const FileSystemInfo& fileSystemInfo() const { return FFileSystemInfo; }
    const Utils::ExtentSet& extents() const { return FExtents; }

    /// Bit cluster - 2 of the bitmap; caUnknown for clusters outside 2 .. BlockCount + 1.
    EClusterAllocation allocation(uint32_t cluster);

private:
    FileSystemInfo FFileSystemInfo;
    Utils::ExtentSet FExtents;
    uint64_t FLastByteIndex = 0;
    uint8_t FLastByte = 0;
    bool FLastByteValid = false;
};

}  // namespace FileSystems
