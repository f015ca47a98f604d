/*
 * Sizes a directory, places it in the stream and finds the tag whose value led to it, looking past
 * embedded file roots on the way up.
 */
#include "FileInf/TiffIFD.h"

#include "FileInf/TiffTag.h"

namespace FileInf
{

uint32_t TiffIFD::byteSize() const
{
    // Leaves out the 4-byte next link.
    return 2 + 12 * static_cast<uint32_t>(FTags.size());
}

uint64_t TiffIFD::absoluteOffset() const
{
    return absoluteBaseOffset() + FOffset;
}

uint16_t TiffIFD::parentTagId() const
{
    for (const TiffNode* node = FParent; node; node = node->FParent)
    {
        if (node->FNodeType == tnTag)
            return static_cast<const TiffTag*>(node)->FTag;
        if (node->FNodeType != tnFile)
            break;
    }
    return 0;
}

}  // namespace FileInf
