#pragma once
// The claiming step of the directory-tree scanners' finish: a directory read from its own
// sectors hands its children to the entry that points at it, so that every file ends up
// under the path its entries give.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace FileSystems
{

class VolumeImpl;
class VolumeObjectImpl;

namespace Detail
{

struct DirectoryClaims
{
    /// The directories no entry claimed and that did not become the root, in list order.
    std::vector<std::unique_ptr<VolumeObjectImpl>> FUnclaimed;
    /// For each location: the directory, or the entry that stands for it after a claim.
    std::unordered_map<uint64_t, VolumeObjectImpl*> FByLocation;
};

/// Claims every directory of found (built from directory sectors, in the order they were
/// built; null slots are passed over). The entries that may claim are the directory
/// children of the found directories for which indexed answers true, in the order of the
/// directories and of their children. For each directory d in order, the entries pointing
/// at its location choose a representative: the highest score; among equal scores one that
/// already hangs below the root, then the last one; an entry inside d's own subtree is
/// refused, so the tree stays acyclic. The others get the representative as DuplicateOfSet.
/// The representative adopts d's children and d is deleted. The first d at rootLocation
/// becomes the volume's root (when it has none) without being claimed. found is emptied.
DirectoryClaims claimDirectories(VolumeImpl& volume,
                                 std::vector<std::unique_ptr<VolumeObjectImpl>>& found,
                                 uint64_t rootLocation,
                                 const std::function<bool(const VolumeObjectImpl&)>& indexed,
                                 std::size_t maxLinkDepth);

}  // namespace Detail
}  // namespace FileSystems
