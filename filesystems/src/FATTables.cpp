/*
 * Recognises sectors of FAT12, FAT16, FAT32 and exFAT tables by testing whether their entries hold
 * plausible values, and loads FAT12 and FAT16 tables into entry lists. The start checks also
 * demand the reserved first entries, which the continuation checks treat as ordinary ones. Both
 * readers append one sector after another until the limit is reached, a sector cannot be read,
 * another table starts or the entries stop being plausible. The resulting list can then go to the
 * chain evaluators, which supply the end-of-chain range for its width.
 */
#include "FileSystems/FATTables.h"

#include "Analyzers/SectorAccess.h"
#include "ChainCheck.h"
#include "Utils/ByteOrder.h"

#include <array>
#include <cstring>

namespace FileSystems
{

namespace
{

/// The two 12-bit entries packed in the three bytes at p.
inline void fat12Pair(const uint8_t* p, uint32_t& low, uint32_t& high)
{
    // Bytes 03 40 00 give v = 0x004003, so low is 0x003 and high is 0x004.
    const uint32_t v = Utils::fromLittleEndian16(p) | (uint32_t(p[2]) << 16);
    low = v & 0xFFF;
    high = v >> 12;
}

// The caller must keep offset + 3 * groups within the sector, as nothing is checked here.
bool fat12GroupsValid(const uint8_t* sector, uint32_t offset, uint32_t groups)
{
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t low, high;
        fat12Pair(sector + offset + 3 * g, low, high);
        if (!isValidFAT12Entry(low) || !isValidFAT12Entry(high))
            return false;
    }
    return true;
}

bool fat16EntriesValid(const uint8_t* sector, uint32_t from)
{
    for (uint32_t i = from; i < 256; ++i)
        if (!isValidFAT16Entry(Utils::fromLittleEndian16(sector + 2 * i)))
            return false;
    return true;
}

template <class IsValid>
bool entries32Valid(const uint8_t* sector, uint32_t from, IsValid isValid)
{
    for (uint32_t i = from; i < 128; ++i)
        if (!isValid(Utils::fromLittleEndian32(sector + 4 * i)))
            return false;
    return true;
}

bool startsLikeFAT1X(const uint8_t* sector)
{
    return sector[0] == 0xF8 && sector[1] == 0xFF && sector[2] == 0xFF;
}

}  // namespace

// In all four widths 1 is refused, because clusters are numbered from 2, while 0 passes as a free
// cluster.
bool isValidFAT12Entry(uint32_t value) { return value != 1 && value <= 0xFFF; }

bool isValidFAT16Entry(uint32_t value)
{
    return value != 1 && value <= 0xFFFF && (value < 0xFFF0 || value >= 0xFFF8);
}

bool isValidFAT32Entry(uint32_t value)
{
    return value != 1 && value <= 0x0FFFFFFF && (value < 0x0FFFFFF0 || value >= 0x0FFFFFF8);
}

bool isValidExFATEntry(uint32_t value) { return value != 1 && (value < 0xFFFFFFF9 || value == 0xFFFFFFFF); }

bool isFAT12TableStart(const uint8_t* sector)
{
    // 169 groups at 3, 6, ..., 507: entries 2 to 339.
    return startsLikeFAT1X(sector) && fat12GroupsValid(sector, 3, 169);
}

bool isFAT12TableContinuation(const uint8_t* sector, uint32_t offset)
{
    // 170 groups at offset, offset + 3, ..., offset + 507; the last ends at or before byte 511.
    return offset <= 2 && fat12GroupsValid(sector, offset, 170);
}

bool isFAT16TableStart(const uint8_t* sector)
{
    // Entry 1 may read 0xFFFF or 0x7FFF, since FAT16 clears its top bit while the volume is dirty.
    return startsLikeFAT1X(sector) && (sector[3] == 0xFF || sector[3] == 0x7F) &&
           fat16EntriesValid(sector, 2);
}

bool isFAT16TableContinuation(const uint8_t* sector) { return fat16EntriesValid(sector, 0); }

bool isFAT32TableStart(const uint8_t* sector)
{
    // Entry 0 holds the media byte 0xF8; entry 1 an end-of-chain value (Linux mkfs writes
    // 0x0FFFFFFF, other formatters 0xFFFFFFFF) whose bits 27 and 26 clear while the volume is
    // dirty or has seen an I/O error.
    const uint32_t e0 = Utils::fromLittleEndian32(sector);
    // Setting both flag bits first lets one comparison cover every state: 0x07FFFFFF becomes
    // 0x0FFFFFFF.
    const uint32_t e1 = Utils::fromLittleEndian32(sector + 4) | 0x0C000000;
    const bool head = (e0 == 0x0FFFFFF8 || e0 == 0xFFFFFFF8) &&
                      (e1 == 0xFFFFFFFF || (e1 >= 0x0FFFFFF8 && e1 <= 0x0FFFFFFF));
    // Checking begins at entry 2 because an entry 0 of 0xFFFFFFF8, accepted above, would fail
    // isValidFAT32Entry.
    return head && entries32Valid(sector, 2, isValidFAT32Entry);
}

bool isFAT32TableContinuation(const uint8_t* sector)
{
    return entries32Valid(sector, 0, isValidFAT32Entry);
}

bool isExFATTableStart(const uint8_t* sector)
{
    return Utils::fromLittleEndian32(sector) == 0xFFFFFFF8 &&
           Utils::fromLittleEndian32(sector + 4) == 0xFFFFFFFF &&
           entries32Valid(sector, 2, isValidExFATEntry);
}

bool isExFATTableContinuation(const uint8_t* sector)
{
    return entries32Valid(sector, 0, isValidExFATEntry);
}

// Appends to entries without clearing it. The result is false only when the first sector cannot be
// read; that sector's contents are not checked, so the caller has to know that a table starts
// there.
bool readFAT12Table(Utils::DataView& view, uint64_t first, uint32_t maximumSectors,
                    FAT16EntryList& entries)
{
    // Each read takes the sector and the two bytes after it, so a three-byte group that
    // straddles the sector boundary can be decoded from one buffer.
    constexpr uint32_t ReadBytes = SectorBytes + 2;
    std::array<uint8_t, ReadBytes> buffer;
    const uint8_t* data = Detail::readSector(view, first, ReadBytes);
    if (!data)
        return false;
    if (maximumSectors == 0)
        return true;
    std::memcpy(buffer.data(), data, ReadBytes);

    uint64_t current = first;
    uint32_t offset = 0;
    for (;;) {
        for (; offset < SectorBytes; offset += 3) {
            uint32_t low, high;
            fat12Pair(buffer.data() + offset, low, high);
            entries.push_back(uint16_t(low));
            entries.push_back(uint16_t(high));
        }
        ++current;
        // What remains is where the next sector's first whole group begins. From 0, the last group
        // starts at 510 and offset ends at 513, leaving 1; the following sectors begin at 2 and
        // then at 0 again.
        offset -= SectorBytes;
        data = Detail::readSector(view, current, ReadBytes);
        // A following table copy needs its own test: its head F8 FF FF decodes to 0xFF8 and 0xFFF,
        // both valid entries, so it could pass as a continuation and be appended to this table.
        if (!data || (data[0] == 0xF8 && isFAT12TableStart(data)) ||
            !isFAT12TableContinuation(data, offset))
            break;
        // Tested only after the next sector has proved to be a continuation, so a group straddling
        // into it is complete and stays in the list.
        if (current - first >= maximumSectors)
            return true;
        std::memcpy(buffer.data(), data, ReadBytes);
    }
    // The last group reached into the sector that ended the table.
    if (offset != 0 && entries.size() >= 2)
        entries.resize(entries.size() - 2);
    return true;
}

bool readFAT16Table(Utils::DataView& view, uint64_t first, uint32_t maximumSectors,
                    FAT16EntryList& entries)
{
    const uint8_t* data = Detail::readSector(view, first);
    if (!data)
        return false;
    if (maximumSectors == 0)
        return true;
    uint64_t current = first;
    for (;;) {
        for (uint32_t i = 0; i < 256; ++i)
            entries.push_back(Utils::fromLittleEndian16(data + 2 * i));
        ++current;
        // Entries never straddle sectors here, so the limit can be tested before the next read.
        if (current - first >= maximumSectors)
            return true;
        data = Detail::readSector(view, current);
        if (!data || (data[0] == 0xF8 && isFAT16TableStart(data)) || !isFAT16TableContinuation(data))
            return true;
    }
}

void evaluateFAT12Chains(const FAT16EntryList& entries, uint32_t& wellFormed, uint32_t& faults)
{
    Detail::evaluateChains(
        entries.size(), [&](uint64_t i) { return entries[i]; },
        [](uint64_t v) { return v >= 0xFF0 && v <= 0xFFF; }, wellFormed, faults);
}

void evaluateFAT16Chains(const FAT16EntryList& entries, uint32_t& wellFormed, uint32_t& faults)
{
    // Ends start at 0xFFF8, the same bound above which isValidFAT16Entry accepts values again.
    Detail::evaluateChains(
        entries.size(), [&](uint64_t i) { return entries[i]; },
        [](uint64_t v) { return v >= 0xFFF8 && v <= 0xFFFF; }, wellFormed, faults);
}

}  // namespace FileSystems
