#pragma once
// Recognises a master boot record, validates its four partition-table entries and follows the
// chain of extended boot records of every extended partition.

#include "FileSystems/Analyzer.h"
#include "FileSystems/ComponentMasterBootRecord.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace FileSystems
{

class AnalyzerMBRPartitionScheme : public Analyzer
{
public:
    /// Links followed in one call of analyze, over all extended partitions of the table. A
    /// damaged chain can name any sector; real chains hold a few dozen logical partitions.
    static constexpr uint32_t MaxEBRLinks = 256;

    /// A ComponentMasterBootRecord, or null for a sector without the 0x55 0xAA signature, without
    /// a valid entry, or with an entry whose CHS begin lies after its CHS end.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;

    /// Validates the entries of one table sector (four for an MBR, two for an EBR) into list,
    /// which is cleared first. False when no entry is accepted or the CHS check rejects the
    /// sector.
    bool makePartitionList(const uint8_t* sector, uint64_t sectorIndex,
                           std::vector<ComponentMasterBootRecord::PartitionInfo>& list,
                           bool isMBR) const;

    /// Sectors already read in one analyze call, and the links still allowed.
    struct ChainGuard
    {
        std::unordered_set<uint64_t> FVisited;
        uint32_t FLinksLeft = MaxEBRLinks;
    };

    /// Reads the EBR that link points to (its begin is relative to the MBR's sector) and the
    /// rest of its chain, appending one ComponentExtendedBootRecord per EBR to the MBR: a
    /// chain's EBRs end up last first, each EBR after those it links to. Links to the start
    /// of the extended partition are relative to base. The walk uses an explicit stack; it
    /// ends at a sector it cannot read, at an EBR without entries, at a sector already read
    /// in this call, and after MaxEBRLinks links.
    void followExtendedPartition(ComponentMasterBootRecord& mbr, const Utils::Extent& link,
                                 uint64_t base, Utils::DataView& view, ChainGuard& guard) const;
};

}  // namespace FileSystems
