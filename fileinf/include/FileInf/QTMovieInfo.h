#pragma once
// The result of a QuickTime/MP4 parse: the top-level atoms with their trees, the movie's
// metadata and the byte ranges of the file in the parser's view. The parser also uses it as a
// working list while it searches for the parts of a file stored apart.

#include "FileInf/QuickTimeAtomInfo.h"
#include "Utils/ExtentSet.h"
#include "Utils/Time.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace FileInf
{

struct QTMovieInfo
{
    /// Back to an empty list: no atoms, no metadata, no extents.
    void clear();
    /// The logical end of the list: its last top-level atom's logical position + size; 0 when
    /// the list is empty.
    uint64_t logicalEnd() const;
    /// The first top-level atom of the type; null when there is none.
    std::shared_ptr<QuickTimeAtomInfo> firstOfType(uint32_t type) const;
    bool holds(uint32_t type) const { return FAtomsByType.count(type) != 0; }

    /// In logical file order.
    std::vector<std::shared_ptr<QuickTimeAtomInfo>> FTopLevelAtoms;
    /// Type code -> top-level atoms of that type.
    std::multimap<uint32_t, std::shared_ptr<QuickTimeAtomInfo>> FAtomsByType;
    /// 0 = unknown.
    Utils::Time FCreationTime;
    /// Seconds; 0 = unknown.
    float FDuration = 0.0f;
    /// Pixels; 0 = unknown.
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    /// 0 = unknown.
    uint32_t FAudioChannels = 0;
    uint32_t FAudioSampleRate = 0;
    /// Four characters, or empty.
    std::string FMajorBrand;
    std::set<std::string> FCompatibleBrands;
    bool FHasVideo = false;
    bool FHasAudio = false;
    /// The file's byte ranges in the parser's view, in logical order; their total is the file
    /// size.
    Utils::ExtentSet FExtents;
};

}  // namespace FileInf
