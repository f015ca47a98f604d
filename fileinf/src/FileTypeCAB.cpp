#include "FileInf/FileTypeCAB.h"

#include "Utils/ByteOrder.h"

#include <algorithm>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeCAB::Entry = {
    {{4, {'M', 'S', 'C', 'F'}}},
    &createHandler<FileTypeCAB>,
};

namespace
{

constexpr uint32_t kCABHeaderLength = 36;
constexpr uint16_t kCABFlagPrevious = 0x0001;
constexpr uint16_t kCABFlagNext = 0x0002;
constexpr uint16_t kCABFlagReserve = 0x0004;
/// The cabinet names stand in the first kilobyte.
constexpr uint64_t kCABNamesEnd = 1024;
constexpr uint32_t kCABFolderEntryLength = 8;
constexpr uint32_t kCABDataBlockHeaderLength = 8;
constexpr uint8_t kCABZero = 0;

}  // namespace

bool FileTypeCAB::analyze()
{
    const uint8_t* header = getDataOrThrow(0, kCABHeaderLength);
    const uint64_t totalSize = Utils::fromLittleEndian32(header + 8);
    const uint32_t folders = Utils::fromLittleEndian16(header + 26);
    const uint32_t files = Utils::fromLittleEndian16(header + 28);
    const uint16_t flags = Utils::fromLittleEndian16(header + 30);

    uint64_t position = kCABHeaderLength;
    uint32_t folderReserve = 0;
    uint32_t blockReserve = 0;
    if (flags & kCABFlagReserve)
    {
        const uint32_t headerReserve = Utils::fromLittleEndian16(getDataOrThrow(36, 2));
        folderReserve = *getDataOrThrow(38, 1);
        blockReserve = *getDataOrThrow(39, 1);
        position = 40 + uint64_t{headerReserve};
    }
    // Each named cabinet (previous, next) is a cabinet name and a disk name, both ending in a
    // zero byte.
    const int names = ((flags & kCABFlagPrevious) ? 2 : 0) + ((flags & kCABFlagNext) ? 2 : 0);
    for (int i = 0; i < names; ++i)
    {
        const uint64_t zero = scanFor(&kCABZero, 1, position, kCABNamesEnd);
        if (zero == NotFound)
            return false;
        position = zero + 1;
    }

    // Data blocks lie inside the cabinet. Folders may share blocks, so the reads of all folders
    // together are bounded by how many block headers the cabinet (and the data) could hold.
    const uint64_t blockEnd = std::min(totalSize, size());
    uint64_t blockReads = blockEnd / kCABDataBlockHeaderLength;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    for (uint32_t folder = 0; folder < folders && blockReads > 0; ++folder)
    {
        const uint8_t* entry = getDataOrThrow(position, kCABFolderEntryLength);
        uint64_t block = Utils::fromLittleEndian32(entry);
        const uint32_t blocks = Utils::fromLittleEndian16(entry + 4);
        for (uint32_t i = 0; i < blocks && blockReads > 0; ++i, --blockReads)
        {
            if (block < kCABHeaderLength || block >= totalSize)
            {
                blockReads = 0;
                break;
            }
            const uint8_t* data = getDataOrThrow(block, kCABDataBlockHeaderLength);
            const uint32_t packed = Utils::fromLittleEndian16(data + 4);
            compressed += packed;
            uncompressed += Utils::fromLittleEndian16(data + 6);
            block += kCABDataBlockHeaderLength + blockReserve + packed;
        }
        position += kCABFolderEntryLength + folderReserve;
    }

    FInformation->setCompressedSize(compressed);
    FInformation->setUncompressedSize(uncompressed);
    FInformation->setFileCount(files);
    FInformation->setDirectoryCount(folders);
    FInformation->setEstimatedFileSize(totalSize);
    FInformation->setFileType(ftCAB);
    return true;
}

}  // namespace FileInf
