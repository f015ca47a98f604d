/*
 * Decides from the bytes alone what a 32-byte exFAT directory entry is, and from its entries
 * whether a cluster belongs to a directory. classify() switches on the type byte and then, for
 * nearly all types, tests the other fields, so stray data with a known type byte is turned down
 * when a field does not fit. classifyCluster() runs it over a cluster, collects the recognised
 * entries and judges by the counts. Neither changes the object; what they depend on is the volume
 * bounds, which may be absent.
 */
#include "FileSystems/ExFATEntryClassifier.h"

#include "Utils/ByteOrder.h"
#include "Utils/Time.h"
#include "Utils/UnicodeConversion.h"

#include <algorithm>

namespace FileSystems
{

namespace
{

bool allZero(const uint8_t* entry, std::size_t begin, std::size_t end)
{
    return std::all_of(entry + begin, entry + end, [](uint8_t b) { return b == 0; });
}

/// The count UTF-16 units at offset, strictly valid (no lone surrogates).
bool validUTF16(const uint8_t* entry, std::size_t offset, std::size_t count)
{
    std::u16string text(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        text[i] = char16_t(Utils::fromLittleEndian16(entry + offset + 2 * i));
    return Utils::isValidUTF16(text);
}

/// One of the three stamps of a file entry: the 32-bit date and time, its 10 ms increment
/// (the access time has none) and its UTC offset byte.
bool timestampValid(const uint8_t* entry, std::size_t stampOffset, int incrementOffset,
                    std::size_t utcOffset)
{
    // The increment counts 10 ms steps up to 1.99 s, which supplies the odd second that the
    // two-second field cannot hold; a negative offset skips the test.
    if (incrementOffset >= 0 && entry[incrementOffset] >= 200)
        return false;
    const uint8_t utc = entry[utcOffset];
    // Bit 0x80 says the offset is valid; the 7-bit offset in 15-minute units then lies
    // between -12:00 and +14:00.
    if (utc != 0 && (!(utc & 0x80) || (utc >= 0xB5 && utc <= 0xCF)))
        return false;
    const uint32_t stamp = Utils::fromLittleEndian32(entry + stampOffset);
    const int32_t twoSeconds = int32_t(stamp & 0x1F);
    const int32_t minute = int32_t((stamp >> 5) & 0x3F);
    const int32_t hour = int32_t((stamp >> 11) & 0x1F);
    const int32_t day = int32_t((stamp >> 16) & 0x1F);
    const int32_t month = int32_t((stamp >> 21) & 0x0F);
    const int32_t year = int32_t(stamp >> 25) + 1980;
    if (month > 12 || hour >= 24 || minute >= 60 || twoSeconds >= 30)
        return false;
    Utils::DateTimeFields fields;
    fields.year = year;
    fields.month = month - 1;
    fields.day = day;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = twoSeconds * 2;
    Utils::Time time;
    return time.setFromLocal(fields);
}

}  // namespace

ExFATEntryClassifier::ExFATEntryClassifier(uint64_t clusterCount, uint32_t clusterSize)
    : FBounded(true), FClusterCount(clusterCount), FClusterSize(clusterSize)
{
}

uint16_t ExFATEntryClassifier::attributes(const uint8_t* fileEntry)
{
    return Utils::fromLittleEndian16(fileEntry + 4);
}

uint64_t ExFATEntryClassifier::validDataLength(const uint8_t* streamEntry)
{
    return Utils::fromLittleEndian64(streamEntry + 8);
}

uint32_t ExFATEntryClassifier::firstCluster(const uint8_t* entry)
{
    return Utils::fromLittleEndian32(entry + 20);
}

uint64_t ExFATEntryClassifier::dataLength(const uint8_t* entry)
{
    return Utils::fromLittleEndian64(entry + 24);
}

// Rounds up without adding to length first, which could overflow near 2^64: 4097 bytes in
// 4096-byte clusters give 1 + 1 = 2. A cluster size of 0 counts as 1 to avoid a division by zero.
uint64_t ExFATEntryClassifier::clustersFor(uint64_t length) const
{
    const uint64_t size = std::max<uint32_t>(FClusterSize, 1);
    return length / size + (length % size != 0);
}

bool ExFATEntryClassifier::clusterInVolume(uint32_t cluster) const
{
    return cluster >= 2 && (!FBounded || cluster - 2 < FClusterCount);
}

bool ExFATEntryClassifier::timestampsValid(const uint8_t* entry)
{
    return timestampValid(entry, 8, 20, 22) && timestampValid(entry, 12, 21, 23) &&
           timestampValid(entry, 16, -1, 24);
}

EExFATEntryClass ExFATEntryClassifier::classify(const uint8_t* entry) const
{
    const uint8_t type = entry[0];
    if (type == 0 && allZero(entry, 1, EntryBytes))
        return eecEmpty;

    // Each pair is one type with and without the in-use bit 0x80, so deleted entries are classed
    // like live ones. A type byte of 0 with other bytes set ends in default and is invalid.
    switch (type) {
    case 0x83:
    case 0x03:
        if (entry[1] <= MaxLabelCharacters && allZero(entry, 24, 32) &&
            validUTF16(entry, 2, entry[1]))
            return eecVolumeLabel;
        break;
    case 0xA0:
    case 0x20:
        return eecVolumeGUID;
    case 0x82:
    case 0x02: {
        const uint64_t length = dataLength(entry);
        if (firstCluster(entry) > 1 && allZero(entry, 1, 4) && allZero(entry, 8, 20) && length != 0 &&
            (!FBounded || (clusterInVolume(firstCluster(entry)) && length <= MaxUpCaseTableBytes)))
            return eecUpCaseTable;
        break;
    }
    case 0x81:
    case 0x01: {
        const uint64_t length = dataLength(entry);
        // Byte 1 is left out of the zero test since it holds the bitmap flags. One bit a cluster
        // bounds the length: 1001 clusters allow (1001 + 7) / 8 = 126 bytes.
        if (firstCluster(entry) > 1 && allZero(entry, 2, 20) && length != 0 &&
            (!FBounded ||
             (clusterInVolume(firstCluster(entry)) && length <= (FClusterCount + 7) / 8)))
            return eecAllocationBitmap;
        break;
    }
    case 0x85:
    case 0x05: {
        const uint8_t secondary = secondaryCount(entry);
        // A file needs a stream extension and at least one name entry, hence 2; 17 name entries of
        // 15 characters reach the limit of 255, hence 18.
        if (secondary >= 2 && secondary <= 18 && (attributes(entry) & ~0x37u) == 0 &&
            entry[6] == 0 && entry[7] == 0 && allZero(entry, 25, 32) && timestampsValid(entry))
            return eecFile;
        break;
    }
    case 0xC1:
    case 0x41: {
        // The name ends at the first zero unit, after which the entry must stay zero; a full entry
        // has no terminator.
        std::size_t count = 0;
        while (count < NameCharactersPerEntry && Utils::fromLittleEndian16(entry + 2 + 2 * count) != 0)
            ++count;
        if (validUTF16(entry, 2, count) &&
            (count == NameCharactersPerEntry || allZero(entry, 2 + 2 * count, EntryBytes)))
            return eecFileName;
        break;
    }
    case 0xC0:
    case 0x40: {
        const uint64_t length = dataLength(entry);
        // An empty file may have any first cluster, so the number is tested only when the length
        // is not 0.
        const uint32_t first = firstCluster(entry);
        // A valid data length below the data length is a preallocated file (the bytes past
        // it read as zeros); above it the entry is broken.
        if (entry[2] == 0 && nameLength(entry) != 0 && entry[6] == 0 && entry[7] == 0 &&
            allZero(entry, 16, 20) && validDataLength(entry) <= length &&
            (length == 0 || clusterInVolume(first)) &&
            (!FBounded || clustersFor(length) <= FClusterCount))
            return eecStreamExtension;
        break;
    }
    default:
        break;
    }
    return eecInvalid;
}

// Appends to entries without clearing it, and does so even when the answer is eckNotDirectory, so
// the caller must look at the result before using them. Bytes past the last whole entry are
// ignored.
EExFATClusterKind ExFATEntryClassifier::classifyCluster(const uint8_t* bytes, std::size_t length,
                                                        std::vector<ExFATDirectoryEntry>& entries) const
{
    const std::size_t count = length / EntryBytes;
    std::size_t empty = 0, invalid = 0, labels = 0, guids = 0, upcase = 0, bitmaps = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + i * EntryBytes;
        const EExFATEntryClass kind = classify(entry);
        switch (kind) {
        case eecInvalid: ++invalid; continue;
        case eecEmpty: ++empty; continue;
        case eecVolumeLabel: ++labels; break;
        case eecVolumeGUID: ++guids; break;
        case eecAllocationBitmap: ++bitmaps; break;
        case eecUpCaseTable: ++upcase; break;
        default: break;
        }
        ExFATDirectoryEntry copy;
        std::copy(entry, entry + EntryBytes, copy.begin());
        entries.push_back(copy);
    }
    if (empty == count)
        return eckEmpty;
    // One invalid entry is tolerated, so a single damaged one does not cost the cluster; two
    // labels or two bitmaps pass, but a second GUID or up-case table does not.
    if (invalid >= 2 || labels > 2 || guids >= 2 || upcase >= 2 || bitmaps > 2)
        return eckNotDirectory;
    if (bitmaps)
        return empty ? eckBitmapAndEmpty : eckBitmap;
    return empty ? eckEntriesAndEmpty : eckEntries;
}

}  // namespace FileSystems
