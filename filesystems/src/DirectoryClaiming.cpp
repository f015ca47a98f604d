/*
 * Joins separately read directories into trees in two passes. The first indexes the directories by
 * location and gathers the entries that point at each location; the second settles the directories
 * one by one, as root, as children handed to an entry, or as unclaimed. Each settled directory
 * changes the tree, so later ancestor tests see the links made before, and the order of found
 * affects the outcome.
 */
#include "DirectoryClaiming.h"

#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"

namespace FileSystems::Detail
{

DirectoryClaims claimDirectories(VolumeImpl& volume,
                                 std::vector<std::unique_ptr<VolumeObjectImpl>>& found,
                                 uint64_t rootLocation,
                                 const std::function<bool(const VolumeObjectImpl&)>& indexed,
                                 std::size_t maxLinkDepth)
{
    DirectoryClaims result;
    std::unordered_map<uint64_t, std::vector<VolumeObjectImpl*>> claims;
    for (const auto& directory : found) {
        if (!directory)
            continue;
        // If two directories share a location, the later one takes the slot here.
        result.FByLocation[directory->dataLocation()] = directory.get();
        for (size_t i = 0; i < directory->childCount(); ++i) {
            VolumeObjectImpl* child = directory->child(i);
            if (child->isDirectory() && indexed(*child))
                claims[child->dataLocation()].push_back(child);
        }
    }

    // In a directory loop (A -> B -> C -> A) the root's entry keeps the tree and the looping
    // entry stays an empty duplicate.
    auto belowRoot = [&volume, maxLinkDepth](const VolumeObjectImpl* entry) {
        // Asked anew on each call, because the root may be set during the second pass; until then
        // no entry counts as below it.
        const VolumeObjectImpl* root = volume.rootDirectory();
        return root && entry->hasAncestorOrSelf(root, maxLinkDepth);
    };
    auto better = [&](const VolumeObjectImpl* entry, const VolumeObjectImpl* best) {
        if (!best)
            return true;
        if (entry->score() != best->score())
            return entry->score() > best->score();
        const bool entryBelowRoot = belowRoot(entry);
        // At equal scores an entry outside the root's tree cannot displace one inside it; in the
        // other cases the later entry wins.
        return entryBelowRoot == belowRoot(best) || entryBelowRoot;
    };
    for (auto& directory : found) {
        if (!directory)
            continue;
        // The root has no entry of its own: one that points at it is damage, and letting it
        // claim the root would hang the whole tree below that entry.
        if (!volume.rootDirectory() && directory->dataLocation() == rootLocation) {
            // Only ownership moves, so the pointer in FByLocation stays valid.
            volume.setRootDirectory(std::move(directory));
            continue;
        }
        VolumeObjectImpl* representative = nullptr;
        const auto it = claims.find(directory->dataLocation());
        if (it != claims.end()) {
            // Moved out before the erase destroys the list. A second directory at this location
            // then finds no claims.
            const std::vector<VolumeObjectImpl*> entries = std::move(it->second);
            claims.erase(it);
            for (VolumeObjectImpl* entry : entries) {
                // Adopting the children under such an entry would close a loop.
                if (entry->hasAncestorOrSelf(directory.get(), maxLinkDepth))
                    continue;
                if (better(entry, representative))
                    representative = entry;
            }
            // Entries refused above are marked as duplicates too, once another entry has been
            // chosen.
            if (representative)
                for (VolumeObjectImpl* entry : entries)
                    if (entry != representative)
                        entry->setDuplicateOfSet(representative);
        }
        if (representative) {
            representative->adoptChildren(*directory);
            // Must point away from the directory before the reset deletes it.
            result.FByLocation[directory->dataLocation()] = representative;
            directory.reset();
        } else {
            result.FUnclaimed.push_back(std::move(directory));
        }
    }
    found.clear();
    return result;
}

}  // namespace FileSystems::Detail
