#pragma once
// The kind of the next scan: a content scan (with or without recognition inside files already
// found) or a file-system scan at one of three depths.

#include <cstdint>

namespace QMApp
{

enum EScanMode : int32_t
{
    smNone = -1,  ///< not chosen; scans as smContentOverlapping
    smContentNonOverlapping = 0,
    smContentOverlapping = 1,
    smFileSystemUndelete = 2,
    smFileSystemNormal = 3,
    smFileSystemExtended = 4,
};

}  // namespace QMApp
