/*
 * Searches an open descriptor for file system and partition table signatures with libblkid and
 * copies what it finds into a BlockContent. The content is cleared first, then one probing run
 * fills the strings, and a table type among them leads on to the list of extended partitions.
 * Finding nothing still gives resOK with empty fields; resNotSupported means that the probe could
 * not be created or attached.
 */
#include "Platform/BlockProbe.h"

#include <blkid/blkid.h>

namespace Platform
{
namespace
{

std::string lookup(blkid_probe probe, const char* name)
{
    const char* value = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || !value)
        return {};
    // The length counts the terminating NUL.
    std::string text(value, length);
    // A type such as "ext4" can arrive with length 5; without this step it would not compare equal
    // to the plain text.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

}  // namespace

ErrorCodes::EResult probeBlockContent(int descriptor, BlockContent& content)
{
    content = BlockContent();
    blkid_probe probe = blkid_new_probe();
    if (!probe)
        return ErrorCodes::resNotSupported;
    ErrorCodes::EResult result = ErrorCodes::resOK;
    // Offset 0 and size 0 make the probe cover the whole device.
    if (blkid_probe_set_device(probe, descriptor, 0, 0) != 0) {
        result = ErrorCodes::resNotSupported;
    } else {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(
            probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
        // Partition probing is off by default in libblkid, and PTTYPE would stay empty without it.
        blkid_probe_enable_partitions(probe, 1);
        // 0 found, 1 nothing, -2 ambiguous signatures, -1 error: only a find fills the content.
        if (blkid_do_safeprobe(probe) == 0) {
            content.FType = lookup(probe, "TYPE");
            content.FUsage = lookup(probe, "USAGE");
            content.FLabel = lookup(probe, "LABEL");
            content.FUUID = lookup(probe, "UUID");
            content.FPartitionTableType = lookup(probe, "PTTYPE");
        }
        if (!content.FPartitionTableType.empty()) {
            if (blkid_partlist list = blkid_probe_get_partitions(probe)) {
                const int count = blkid_partlist_numof_partitions(list);
                for (int i = 0; i < count; ++i) {
                    blkid_partition partition = blkid_partlist_get_partition(list, i);
                    if (partition && blkid_partition_is_extended(partition))
                        content.FExtendedPartitions.push_back(
                            blkid_partition_get_partno(partition));
                }
            }
        }
    }
    // The partition list belongs to the probe, so it must not be used after this.
    blkid_free_probe(probe);
    return result;
}

}  // namespace Platform
