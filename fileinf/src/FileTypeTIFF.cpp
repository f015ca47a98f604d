/*
 * Handles TIFF and raw formats built on its structure. TiffParser reads the tags, TiffAnalyzer
 * derives type and size from the result, and fillFromTiffTags adds the remaining attributes once
 * the file is accepted.
 */
#include "FileInf/FileTypeTIFF.h"

#include "FileInf/FillFromTiffTags.h"
#include "FileInf/TiffAnalyzer.h"
#include "FileInf/TiffParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeTIFF::Entry = {
    {
        {4, {0x4D, 0x4D, 0x00, 0x2A}},  // "MM" 00 2A
        {4, {0x49, 0x49, 0x2A, 0x00}},  // "II" 2A 00
        {4, {'I', 'I', 'R', 'S'}},      // Olympus ORF
        {4, {'I', 'I', 'R', 'O'}},      // Olympus ORF
        {4, {'M', 'M', 'O', 'R'}},      // Olympus ORF
        {4, {0x49, 0x49, 0x55, 0x00}},  // "IIU" 00, Panasonic RW2
    },
    &createHandler<FileTypeTIFF>,
};

bool FileTypeTIFF::analyze()
{
    TiffParser parser(this, 0);
    if (parser.parse() == ParseFailed)
        return false;
    const TiffAnalyzer analyzer(&parser);
    // Parsing alone is not enough: a file whose type or size stays undetermined is refused, which
    // leaves it to the handlers later in the trial order.
    if (!analyzer.FTypeFound || !analyzer.FSizeFound)
        return false;
    FInformation->setFileType(analyzer.FFileType);
    FInformation->setByteOrder(parser.FRoot->FByteOrder);
    FInformation->setEstimatedFileSize(analyzer.FFileSize);
    fillFromTiffTags(*parser.FRoot, parser, *FInformation);
    return true;
}

}  // namespace FileInf
