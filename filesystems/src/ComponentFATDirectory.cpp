/*
 * Describes a run of directory sectors, made of sectors with valid entries and zeroed sectors,
 * together with what its entries reveal about the volume. It is built up in steps: the setters
 * replace earlier values, while appendEntries and raiseHighCluster accumulate.
 */
#include "FileSystems/ComponentFATDirectory.h"

#include "Log/ObjectDescriber.h"

#include <ostream>

namespace FileSystems
{

ComponentFATDirectory::ComponentFATDirectory(uint64_t sectorIndex)
    : Component(ctFATDirectory, sectorIndex)
{
}

// The range is rebuilt from its start, so a later call replaces the earlier counts: 4 valid and 2
// zero sectors from sector 100 cover 100 to 105.
void ComponentFATDirectory::setSectorCounts(uint32_t validSectors, uint32_t zeroSectors)
{
    FValidSectorCount = validSectors;
    FZeroSectorCount = zeroSectors;
    SectorRange = Utils::Extent(SectorRange.begin(),
                                SectorRange.begin() + uint64_t(validSectors) + zeroSectors);
}

void ComponentFATDirectory::setStart(bool containsFirstSector, bool rootDirectory,
                                     uint32_t selfReference)
{
    FContainsFirstSector = containsFirstSector;
    FRootDirectory = rootDirectory;
    FSelfReferenceClusterIndex = selfReference;
}

void ComponentFATDirectory::raiseHighCluster(uint32_t cluster, uint32_t size)
{
    // Keeps the highest cluster together with the size that came with it. On an equal cluster the
    // first size stays, so the pair belongs to one call.
    if (cluster > FHighClusterIndex) {
        FHighClusterIndex = cluster;
        FHighClusterFileSize = size;
    }
}

// Adds to the end, keeping the order; the sector counts and the range are not touched and must be
// set through setSectorCounts.
void ComponentFATDirectory::appendEntries(const std::vector<FATDirectoryEntry>& entries)
{
    FEntries.insert(FEntries.end(), entries.begin(), entries.end());
}

void ComponentFATDirectory::print(std::ostream& out) const
{
    out << "DIR " << SectorRange << ": ValidCount " << FValidSectorCount << " ZeroCount "
        << FZeroSectorCount << " ContainsStart " << (FContainsFirstSector ? "true" : "false")
        << " Root " << (FRootDirectory ? "true" : "false") << " SelfReference "
        << FSelfReferenceClusterIndex << " HighCluster " << FHighClusterIndex;
}

void ComponentFATDirectory::describe(Log::ObjectDescriber& describer) const
{
    describer.field("SectorRange", SectorRange);
    describer.field("FValidSectorCount", FValidSectorCount);
    describer.field("FZeroSectorCount", FZeroSectorCount);
    describer.field("FSelfReferenceClusterIndex", FSelfReferenceClusterIndex);
    describer.field("FHighClusterIndex", FHighClusterIndex);
    describer.field("FHighClusterFileSize", FHighClusterFileSize);
    describer.field("FContainsFirstSector", FContainsFirstSector);
    describer.field("FRootDirectory", FRootDirectory);
}

}  // namespace FileSystems
