#pragma once
// One image file directory of a parsed TIFF tree: its entries are the node's FTags.

#include "FileInf/TiffNode.h"

#include <cstdint>

namespace FileInf
{

class TiffIFD final : public TiffNode
{
public:
    TiffIFD(TiffNode* parent, EByteOrder byteOrder, uint32_t offset)
        : TiffNode(tnIFD, byteOrder, parent), FOffset(offset)
    {
    }

    /// 2 + 12 x number of tags: the entry count and the entries, without the next link.
    uint32_t byteSize() const;
    /// absoluteBaseOffset() + FOffset.
    uint64_t absoluteOffset() const;
    /// The id of the tag this IFD hangs under, directly or through an embedded file; 0 for a
    /// top-level IFD. Selects the table of tag names and tells the Exif IFD (34665).
    uint16_t parentTagId() const;

    uint32_t FOffset;  ///< position of the entry count, relative to the node's origin
};

}  // namespace FileInf
