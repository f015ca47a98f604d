/*
 * Gives an atom its absolute place while storing just the offset inside its parent. An atom built
 * without a parent carries two start positions, one in the logical file and one in the parser's
 * view. The position and end queries walk FParent up to that root and add the offsets on the way,
 * so parents must outlive the atoms that point to them.
 */
#include "FileInf/QuickTimeAtomInfo.h"

#include "Log/ObjectDescriber.h"
#include "Utils/Saturate.h"

namespace FileInf
{

std::string atomIdentifier(uint32_t type)
{
    // The most significant byte comes first: 0x6D6F6F76 becomes "moov".
    return std::string{char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

QuickTimeAtomInfo::QuickTimeAtomInfo(uint64_t positionInLogicalFile, uint64_t positionInParserView,
                                     uint32_t type, uint64_t size)
    : FIdentifier(atomIdentifier(type)), FType(type), FSize(size),
      FPositionInParentNode(positionInLogicalFile), FPositionInParserView(positionInParserView)
{
}

QuickTimeAtomInfo::QuickTimeAtomInfo(const QuickTimeAtomInfo* parent, uint64_t offsetInParent,
                                     uint32_t type, uint64_t size)
    : FIdentifier(atomIdentifier(type)), FType(type), FSize(size),
      FPositionInParentNode(offsetInParent), FParent(parent)
{
}

uint64_t QuickTimeAtomInfo::positionInParserView() const
{
    // Nesting is bounded by the parser (a few dozen levels), so the walk up is short.
    uint64_t position = FParent ? FPositionInParentNode : FPositionInParserView;
    // Offsets add up to the root, which contributes its FPositionInParserView: a root at 100, a
    // child at 8 and a grandchild at 16 give 124.
    for (const QuickTimeAtomInfo* node = FParent; node; node = node->FParent)
        position = Utils::saturatingAdd(position, node->FParent ? node->FPositionInParentNode
                                                                : node->FPositionInParserView);
    return position;
}

uint64_t QuickTimeAtomInfo::positionInLogicalFile() const
{
    uint64_t position = FPositionInParentNode;
    for (const QuickTimeAtomInfo* node = FParent; node; node = node->FParent)
        position = Utils::saturatingAdd(position, node->FPositionInParentNode);
    return position;
}

uint64_t QuickTimeAtomInfo::endInParserView() const
{
    // Saturates, so an oversized FSize gives the largest value and not an end before the start.
    return Utils::saturatingAdd(positionInParserView(), FSize);
}

uint64_t QuickTimeAtomInfo::endInLogicalFile() const
{
    return Utils::saturatingAdd(positionInLogicalFile(), FSize);
}

void QuickTimeAtomInfo::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FIdentifier", FIdentifier);
    describer.field("FPositionInParentNode", FPositionInParentNode);
    describer.field("FPositionInParserView", FPositionInParserView);
    describer.field("FSize", FSize);
    describer.field("PositionInLogicalFile", positionInLogicalFile());
}

}  // namespace FileInf
