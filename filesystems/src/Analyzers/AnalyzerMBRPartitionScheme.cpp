/*
 * Recognises a master boot record and walks the chains of extended boot records behind its
 * extended partitions. analyze decodes the table into a list, adds the entries to the component
 * and hands the extended ones to followExtendedPartition, which decodes linked sectors with the
 * same makePartitionList. One ChainGuard serves the whole walk, so visited sectors and the link
 * budget are shared by the extended partitions. Extents in the result are relative to the MBR's
 * sector.
 */
#include "FileSystems/AnalyzerMBRPartitionScheme.h"

#include "Analyzers/SectorAccess.h"
#include "FileSystems/ComponentExtendedBootRecord.h"
#include "FileSystems/MBRPartitionTableEntry.h"
#include "Log/Log.h"

#include <array>
#include <cstring>

namespace FileSystems
{

namespace
{

using PartitionInfo = ComponentMasterBootRecord::PartitionInfo;

/// The entry's sectors relative to its table sector, with the end formed in 64 bits.
Utils::Extent entryExtent(const MBRPartitionTableEntry& entry)
{
    // Widening comes first: 0xFFFFFFFF + 2 would wrap to 1 in 32 bits.
    return Utils::Extent(entry.FirstAbsoluteSectorLBA,
                         uint64_t(entry.FirstAbsoluteSectorLBA) + entry.SectorCountLBA);
}

/// extent moved by delta; an empty extent stays [0, 0), and a move past 2^64 gives empty.
Utils::Extent shifted(Utils::Extent extent, uint64_t delta)
{
    uint64_t end;
    if (extent.isEmpty() || !Detail::addChecked(extent.end(), delta, end))
        return Utils::Extent();
    extent.shift(delta);
    return extent;
}

}  // namespace

std::unique_ptr<Component> AnalyzerMBRPartitionScheme::analyze(const uint8_t* sector,
                                                               uint64_t sectorIndex,
                                                               Utils::DataView& view)
{
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return nullptr;
    std::vector<PartitionInfo> list;
    if (!makePartitionList(sector, sectorIndex, list, true))
        return nullptr;

    auto mbr = std::make_unique<ComponentMasterBootRecord>(sectorIndex);
    ChainGuard guard;
    // The MBR counts as visited from the start, so a link back to it is dropped.
    guard.FVisited.insert(sectorIndex);
    for (const PartitionInfo& partition : list) {
        mbr->addPartition(partition.Extent, partition.Type, partition.Active);
        if (isExtendedPartitionType(partition.Type))
            followExtendedPartition(*mbr, partition.Extent, partition.Extent.begin(), view, guard);
    }
    return mbr;
}

// Decodes the table into list; true means at least one entry was kept. A bad status or a zero
// start skips just that entry, while reversed CHS bounds reject the whole table, and list may then
// hold entries the caller must ignore.
bool AnalyzerMBRPartitionScheme::makePartitionList(const uint8_t* sector, uint64_t sectorIndex,
                                                   std::vector<PartitionInfo>& list,
                                                   bool isMBR) const
{
    list.clear();
    // An extended boot record uses two slots: its own partition and the link to the next record.
    const uint32_t entries = isMBR ? 4 : 2;
    for (uint32_t i = 0; i < entries; ++i) {
        const MBRPartitionTableEntry entry = MBRPartitionTableEntry::decode(sector, i);
        if (entry.Status != 0x00 && entry.Status != 0x80) {
            KX_LOG_THIS(Log::llDebug) << Log::kv("SectorIndex", sectorIndex)
                                      << Log::kv("EntryIndex", i) << Log::kv("Status", entry.Status)
                                      << " not valid";
            continue;
        }
        const auto first = MBRPartitionTableEntry::CHSAddress::decode(entry.FirstAbsoluteSectorCHS.data());
        const auto last = MBRPartitionTableEntry::CHSAddress::decode(entry.LastAbsoluteSectorCHS.data());
        // CHS addresses that are both zero count as not filled in and are not compared.
        if ((!first.isZero() || !last.isZero()) && first.toLBA() > last.toLBA()) {
            KX_LOG_THIS(Log::llDebug) << Log::kv("EntryIndex", i)
                                      << " CHS Begin is greater than CHS End";
            return false;
        }
        if (entry.FirstAbsoluteSectorLBA == 0) {
            KX_LOG_THIS(Log::llDebug) << Log::kv("EntryIndex", i)
                                      << " FirstAbsoluteSectorLBA is 0";
            continue;
        }
        KX_LOG_THIS(Log::llDebug) << Log::kv("SectorIndex", sectorIndex) << Log::kv("Entry", entry);
        list.push_back(PartitionInfo{entryExtent(entry), entry.PartitionType,
                                     entry.Status == 0x80});
    }
    return !list.empty();
}

// Links and data entries have different origins. With base 1000, the first record lies at 1000 and
// its data entry at 63 becomes 1063; its link at 5000 leads to 6000, where a data entry at 63
// becomes 6063.
void AnalyzerMBRPartitionScheme::followExtendedPartition(ComponentMasterBootRecord& mbr,
                                                         const Utils::Extent& link,
                                                         uint64_t base, Utils::DataView& view,
                                                         ChainGuard& guard) const
{
    // Depth-first over the links, as a recursion would go, but with an explicit stack: an EBR
    // is appended to the MBR once every EBR it links to has been handled.
    struct Frame
    {
        std::unique_ptr<ComponentExtendedBootRecord> FRecord;
        std::vector<PartitionInfo> FEntries;
        // Lets a frame resume where it left off once the records above it on the stack are done.
        size_t FNext = 0;
        uint64_t FLinkBegin = 0;  ///< the EBR's offset from the MBR
    };
    std::vector<Frame> stack;

    auto open = [&](const Utils::Extent& next) {
        // The budget is spent even on links that turn out unreadable or already visited.
        if (guard.FLinksLeft == 0)
            return;
        --guard.FLinksLeft;
        uint64_t sector;
        if (!Detail::addChecked(mbr.sectorIndex(), next.begin(), sector))
            return;
        if (!guard.FVisited.insert(sector).second)
            return;
        const uint8_t* data = Detail::readSector(view, sector);
        if (!data)
            return;
        std::array<uint8_t, SectorBytes> copy;
        std::memcpy(copy.data(), data, SectorBytes);
        Frame frame;
        if (!makePartitionList(copy.data(), sector, frame.FEntries, false))
            return;
        frame.FRecord = std::make_unique<ComponentExtendedBootRecord>(sector);
        frame.FLinkBegin = next.begin();
        stack.push_back(std::move(frame));
    };

    open(link);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.FNext == frame.FEntries.size()) {
            // Reached after the linked records are done: in a chain from 1000 to 6000, the record
            // at 6000 is appended first.
            mbr.addSubComponent(std::move(frame.FRecord));
            stack.pop_back();
            continue;
        }
        const PartitionInfo entry = frame.FEntries[frame.FNext++];
        // An empty link shifts to [0, 0) and so resolves to the MBR's own sector, which open
        // refuses as visited.
        if (isExtendedPartitionType(entry.Type))
            open(shifted(entry.Extent, base));  // may grow the stack: frame is not used after
        else
            frame.FRecord->setPartition(shifted(entry.Extent, frame.FLinkBegin), entry.Type);
    }
}

}  // namespace FileSystems
