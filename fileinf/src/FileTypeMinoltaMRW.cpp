#include "FileInf/FileTypeMinoltaMRW.h"

#include "FileInf/FillFromTiffTags.h"
#include "FileInf/TiffParser.h"

#include <algorithm>
#include <iterator>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeMinoltaMRW::Entry = {
    {{4, {0x00, 'M', 'R', 'M'}}},
    &createHandler<FileTypeMinoltaMRW>,
};

bool FileTypeMinoltaMRW::analyze()
{
    // The TIFF block follows a few small blocks near the start; only its big-endian header is
    // looked for, at start positions 32 to 507.
    static constexpr uint8_t kTiffHeader[] = {'M', 'M', 0x00, 0x2A};
    const uint8_t* head = getDataOrThrow(0, 512);
    const uint8_t* searchEnd = head + 507 + sizeof kTiffHeader;
    const uint8_t* found = std::search(head + 32, searchEnd, std::begin(kTiffHeader), std::end(kTiffHeader));
    if (found == searchEnd)
        return false;

    TiffParser tiff(this, static_cast<uint64_t>(found - head));
    if (tiff.parse() == ParseFailed)
        return false;
    FInformation->setFileType(ftMRW);
    FInformation->setByteOrder(tiff.FByteOrder);
    fillFromTiffTags(*tiff.FRoot, tiff, *FInformation);
    return true;
}

}  // namespace FileInf
