/*
 * Tries files whose first byte is 00, so the real test is whether R3DParser succeeds. Type and
 * size then come from that parser.
 */
#include "FileInf/FileTypeRedcode.h"

#include "FileInf/R3DParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeRedcode::Entry = {
    {{1, {0x00}}},
    &createHandler<FileTypeRedcode>,
};

bool FileTypeRedcode::analyze()
{
    R3DParser r3d(this, 0, ~uint64_t(0));
    if (r3d.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(r3d.FFileType);
    FInformation->setFileSize(r3d.FFileSize);
    return true;
}

}  // namespace FileInf
