/*
 * Identifies Flash movies by the compressed or the uncompressed signature. SWFParser supplies size
 * and dimensions, and the record keeps as text whether the content is compressed.
 */
#include "FileInf/FileTypeSWF.h"

#include "FileInf/SWFParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeSWF::Entry = {
    {
        {3, {'C', 'W', 'S'}},
        {3, {'F', 'W', 'S'}},
    },
    &createHandler<FileTypeSWF>,
};

bool FileTypeSWF::analyze()
{
    SWFParser swf(this, 0, size());
    if (swf.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(ftSWF);
    FInformation->setEstimatedFileSize(swf.FFileSize);
    // Width and height are set even when they are zero.
    FInformation->setWidth(swf.FWidth);
    FInformation->setHeight(swf.FHeight);
    FInformation->setMisc1(swf.FCompressed ? "Compressed" : "Uncompressed");
    return true;
}

}  // namespace FileInf
