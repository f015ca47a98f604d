#pragma once
// A node of a parsed TIFF tree: a stream (TiffFile), an image file directory (TiffIFD) or one
// of its 12-byte entries (TiffTag). A file holds its IFD chains; an IFD holds its tags; a tag
// holds the IFDs it points to (Exif, GPS, SubIFDs, maker notes) and embedded TIFF streams.
//
// Offsets stored in nodes are 32-bit, relative to the node's coordinate origin. The origin of
// a node is the sum of FBaseOffset over it and its ancestors (absoluteBaseOffset); it is 0
// except under the root of an embedded stream (a maker note with its own header, an Exif
// JPEG inside a tag). Absolute positions are relative to the outermost parser's start.

#include "FileInf/EByteOrder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace FileInf
{

class TiffFile;
class TiffIFD;
class TiffTag;

enum ETiffNodeType : int32_t
{
    tnFile = 0,
    tnIFD = 1,
    tnTag = 2,
};

class TiffNode
{
public:
    virtual ~TiffNode();
    TiffNode(const TiffNode&) = delete;
    TiffNode& operator=(const TiffNode&) = delete;

    /// The first tag with that id, depth first: the node's own tags in stored order (and, when
    /// recursive, what each of them leads to), then its IFDs, then its embedded files. An IFD
    /// searched without recursion looks at its own tags only, so a root searched without
    /// recursion finds the tags of its top-level IFDs and nothing pointer tags lead to.
    TiffTag* findTag(uint16_t id, bool recursive) const;
    /// Appends every tag with that id in the subtree; returns how many were added.
    size_t findAllTags(uint16_t id, std::vector<TiffTag*>& out) const;
    /// Appends the IFDs of the subtree reached through the standard pointer tags (type IFD,
    /// SubIFDs, Exif, GPS, Interoperability), breadth first; maker notes, tag 34954 and the
    /// embedded Exif JPEG are left out.
    void collectIFDs(std::vector<TiffIFD*>& out) const;
    /// The position of node in the list of its kind among this node's children, or -1.
    int indexOfChild(const TiffNode* node) const;
    /// Sum of FBaseOffset over this node and its ancestors, in 64 bits.
    uint64_t absoluteBaseOffset() const;

    /// Unsigned reads in this node's byte order (anything but LSB is big-endian). 64-bit
    /// values are two 32-bit halves, the first one low in little-endian order.
    uint16_t read16(const uint8_t* bytes) const;
    uint32_t read32(const uint8_t* bytes) const;
    uint64_t read64(const uint8_t* bytes) const;

    ETiffNodeType FNodeType;
    EByteOrder FByteOrder;
    TiffNode* FParent;  ///< not owning; null for the root
    uint32_t FBaseOffset = 0;
    std::vector<std::unique_ptr<TiffIFD>> FIFDs;
    std::vector<std::unique_ptr<TiffFile>> FFiles;
    std::vector<std::unique_ptr<TiffTag>> FTags;

protected:
    TiffNode(ETiffNodeType type, EByteOrder byteOrder, TiffNode* parent);
};

}  // namespace FileInf
