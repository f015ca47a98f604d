#pragma once
// What the content analyzer needs of the reassembly manager, which rebuilds fragmented files of
// the reassemblable content types during a scan with reassembly on. The analyzer creates one
// manager per such scan through createDefragManager and drives it from its scan step:
//
//   - handlesContentType, once per type at the scan's start: a reassemblable type that the
//     manager takes is left out of the signature scan; any other stays in it, so no file is
//     lost to a format the manager cannot rebuild;
//   - addAllocatedExtents for every file it carves, before recording that file;
//   - scanUntil(q) at every probe whose block starts at a multiple of 256 KiB, then
//     takeAssembledFile while assembledFileCount is not 0;
//   - finalize at the scan's end, then the same draining.
//
// All calls come from the scan thread. The manager reports no errors to the analyzer.

#include "ContentRecognition/FoundFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Utils
{
class DataView;
class ExtentSet;
}

namespace ContentRecognition
{

struct ContentTypeDefinition;

class DefragManager
{
public:
    virtual ~DefragManager();

    /// Whether files of this reassemblable type are left to the manager.
    virtual bool handlesContentType(const ContentTypeDefinition& definition) const = 0;
    /// Absolute extents known to belong to a carved file.
    virtual void addAllocatedExtents(const Utils::ExtentSet& extents) = 0;
    /// Searches and processes file starts below the position.
    virtual void scanUntil(uint64_t position) = 0;
    /// End of the scan: settles everything still open.
    virtual void finalize() = 0;
    virtual size_t assembledFileCount() const = 0;
    /// The oldest delivered file; an empty record when none is waiting.
    virtual FoundFile takeAssembledFile() = 0;
};

/// The manager for a scan of the view, or null while no reassembly handler is built; the
/// analyzer then keeps the reassemblable types in its signature scan.
std::shared_ptr<DefragManager> createDefragManager(Utils::DataView* view);

}  // namespace ContentRecognition
