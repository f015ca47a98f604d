#include "FileInf/ArchiveParser.h"

#include "Utils/Saturate.h"

namespace FileInf
{

ArchiveParser::~ArchiveParser() = default;

void ArchiveParser::reset()
{
    FEncrypted = false;
    FCompressedSize = 0;
    FUncompressedSize = 0;
    FFileCount = 0;
    FDirectoryCount = 0;
}

void ArchiveParser::countEntry(uint64_t compressed, uint64_t uncompressed, EEntryKind kind)
{
    FCompressedSize = Utils::saturatingAdd(FCompressedSize, compressed);
    FUncompressedSize = Utils::saturatingAdd(FUncompressedSize, uncompressed);
    // A walk of a huge view could in principle pass 2^32 entries: the counts stop there.
    if (kind == ekFile && FFileCount < UINT32_MAX)
        ++FFileCount;
    else if (kind == ekDirectory && FDirectoryCount < UINT32_MAX)
        ++FDirectoryCount;
}

}  // namespace FileInf
