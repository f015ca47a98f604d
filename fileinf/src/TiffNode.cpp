/*
 * Searches and measures the tree in which files hold IFDs, IFDs hold tags, and tags may in turn
 * hold IFDs or whole files. A node owns its children and refers to its parent by a plain pointer,
 * so the pointers handed out here last only as long as the tree does. The searches go down through
 * the children, while the absolute base offset is summed upwards along the parents.
 */
#include "FileInf/TiffNode.h"

#include "FileInf/TiffFile.h"
#include "FileInf/TiffIFD.h"
#include "FileInf/TiffTag.h"

#include <deque>

namespace FileInf
{

namespace
{

template <class T>
int indexIn(const std::vector<std::unique_ptr<T>>& list, const TiffNode* node)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == node)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

TiffNode::TiffNode(ETiffNodeType type, EByteOrder byteOrder, TiffNode* parent)
    : FNodeType(type), FByteOrder(byteOrder), FParent(parent)
{
}

TiffNode::~TiffNode() = default;

TiffTag* TiffNode::findTag(uint16_t id, bool recursive) const
{
    for (const auto& tag : FTags)
    {
        if (tag->FTag == id)
            return tag.get();
        if (recursive)
            if (TiffTag* hit = tag->findTag(id, true))
                return hit;
    }
    // On an IFD a flat search ends with its own tags; on a file or a tag it still looks into the
    // IFDs and files directly below.
    if (FNodeType == tnIFD && !recursive)
        return nullptr;
    for (const auto& ifd : FIFDs)
        if (TiffTag* hit = ifd->findTag(id, recursive))
            return hit;
    for (const auto& file : FFiles)
        if (TiffTag* hit = file->findTag(id, recursive))
            return hit;
    return nullptr;
}

size_t TiffNode::findAllTags(uint16_t id, std::vector<TiffTag*>& out) const
{
    // out may already hold tags from an earlier call, so only the growth is returned.
    const size_t before = out.size();
    for (const auto& tag : FTags)
    {
        if (tag->FTag == id)
            out.push_back(tag.get());
        tag->findAllTags(id, out);
    }
    for (const auto& ifd : FIFDs)
        ifd->findAllTags(id, out);
    for (const auto& file : FFiles)
        file->findAllTags(id, out);
    return out.size() - before;
}

void TiffNode::collectIFDs(std::vector<TiffIFD*>& out) const
{
    // Breadth first over a working list, so the top-level IFDs come before what they lead to.
    std::deque<const TiffNode*> pending{this};
    while (!pending.empty())
    {
        const TiffNode* node = pending.front();
        pending.pop_front();
        if (node != this && node->FNodeType == tnIFD)
            out.push_back(static_cast<TiffIFD*>(const_cast<TiffNode*>(node)));
        for (const auto& ifd : node->FIFDs)
            pending.push_back(ifd.get());
        for (const auto& file : node->FFiles)
            pending.push_back(file.get());
        // Other tags are not entered, so IFDs that hang only under those stay out of the list.
        for (const auto& tag : node->FTags)
            if (tag->isStandardPointer())
                pending.push_back(tag.get());
    }
}

int TiffNode::indexOfChild(const TiffNode* node) const
{
    if (!node)
        return -1;
    switch (node->FNodeType)
    {
    case tnIFD:
        return indexIn(FIFDs, node);
    case tnFile:
        return indexIn(FFiles, node);
    case tnTag:
        return indexIn(FTags, node);
    }
    return -1;
}

uint64_t TiffNode::absoluteBaseOffset() const
{
    // Each embedded file adds its own start: 1010 for one and 200 for another inside it give 1210.
    uint64_t base = 0;
    for (const TiffNode* node = this; node; node = node->FParent)
        base += node->FBaseOffset;
    return base;
}

uint16_t TiffNode::read16(const uint8_t* bytes) const
{
    return readUInt16(FByteOrder, bytes);
}

uint32_t TiffNode::read32(const uint8_t* bytes) const
{
    return readUInt32(FByteOrder, bytes);
}

uint64_t TiffNode::read64(const uint8_t* bytes) const
{
    return readUInt64(FByteOrder, bytes);
}

}  // namespace FileInf
