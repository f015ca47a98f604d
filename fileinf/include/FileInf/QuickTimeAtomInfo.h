#pragma once
// One atom of a QuickTime/MP4 atom tree as the parser found it. Nodes are shared: the
// top-level list, the by-type map and the parent's child list hold references; a child's
// parent reference is not owning.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace FileInf
{

class QuickTimeAtomInfo
{
public:
    /// A top-level atom: its position in the logical file (the file as its parts are joined)
    /// and in the parser's view.
    QuickTimeAtomInfo(uint64_t positionInLogicalFile, uint64_t positionInParserView,
                      uint32_t type, uint64_t size);
    /// A child atom at offset bytes from its parent's start. The parent must outlive it.
    QuickTimeAtomInfo(const QuickTimeAtomInfo* parent, uint64_t offsetInParent, uint32_t type,
                      uint64_t size);

    /// The parent's view position plus FPositionInParentNode for a child, FPositionInParserView
    /// for a top-level atom.
    uint64_t positionInParserView() const;
    /// The parent's logical position plus FPositionInParentNode for a child,
    /// FPositionInParentNode for a top-level atom.
    uint64_t positionInLogicalFile() const;
    /// positionInParserView() + FSize.
    uint64_t endInParserView() const;
    /// positionInLogicalFile() + FSize.
    uint64_t endInLogicalFile() const;

    /// FIdentifier, FPositionInParentNode, FPositionInParserView, FSize, PositionInLogicalFile.
    void describe(Log::ObjectDescriber& describer) const;

    /// The four type characters.
    std::string FIdentifier;
    /// The type code: the four characters big-endian.
    uint32_t FType = 0;
    /// Atom size, header included.
    uint64_t FSize = 0;
    /// Offset from the parent's start; for a top-level atom its position in the logical file.
    uint64_t FPositionInParentNode = 0;
    /// Position in the parser's view for a top-level atom; 0 for a child.
    uint64_t FPositionInParserView = 0;
    /// Null for a top-level atom.
    const QuickTimeAtomInfo* FParent = nullptr;
    /// Ordered by FPositionInParentNode.
    std::vector<std::shared_ptr<QuickTimeAtomInfo>> FChildren;
};

/// The four characters of a type code.
std::string atomIdentifier(uint32_t type);

}  // namespace FileInf
