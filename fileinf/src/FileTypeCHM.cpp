/*
 * Finds the size of an ITSF file in two steps: the offset stored at byte 56 leads to a section,
 * and the size stands 8 bytes into it.
 */
#include "FileInf/FileTypeCHM.h"

#include "Utils/ByteOrder.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeCHM::Entry = {
    {{4, {'I', 'T', 'S', 'F'}}},
    &createHandler<FileTypeCHM>,
};

namespace
{

constexpr uint64_t kCHMSectionTableOffset = 56;
constexpr uint64_t kCHMFileSizeInSection0 = 8;

}  // namespace

bool FileTypeCHM::analyze()
{
    // Header section 0 records the file's size.
    const uint64_t section0 = Utils::fromLittleEndian64(getDataOrThrow(kCHMSectionTableOffset, 8));
    // Without this test the addition below could wrap: an offset of UINT64_MAX - 7 would read from
    // byte 0.
    if (section0 > UINT64_MAX - kCHMFileSizeInSection0)
        return false;
    const uint64_t fileSize = Utils::fromLittleEndian64(getDataOrThrow(section0 + kCHMFileSizeInSection0, 8));
    FInformation->setEstimatedFileSize(fileSize);
    FInformation->setFileType(ftCHM);
    return true;
}

}  // namespace FileInf
