#pragma once
// One atom of a QuickTime/MP4 file: where its bytes lie in the source (a layout section whose
// parent begin is the atom's offset in its parent, or for a top-level atom its position in the
// logical file), its type and, for a container atom, its parsed children.
//
// Construction reads the header (DataAccessError when it cannot be read). An atom whose header
// gives no valid size gets a section without bounds: it is never parsed.

#include "ContentRecognition/FileLayoutSection.h"
#include "ContentRecognition/QuickTime/AtomContainer.h"
#include "ContentRecognition/QuickTime/AtomHeader.h"

#include <cstdint>
#include <string>

namespace Utils
{
class DataView;
}

namespace ContentRecognition::QuickTime
{

class AtomInformation : public AtomContainer
{
public:
    /// Containers nested deeper than this are not parsed: their parent's parse fails as for a
    /// bad child.
    static constexpr unsigned MaximumDepth = 32;

    /// The atom at position; parent offset unknown.
    AtomInformation(Utils::DataView* source, uint64_t position);
    /// The atom at position, offset bytes into its parent.
    AtomInformation(Utils::DataView* source, uint64_t position, uint64_t offsetInParent);
    /// An atom over the given section (fragmented bytes); the header is read at its begin.
    AtomInformation(Utils::DataView* source, const FileLayoutSection& section);

    /// Reads the child atoms, recursively for container children. False when the atom has no
    /// bounds, has gaps, holds a child that is not valid or does not fit, or a container child
    /// failed (the later siblings are still read). A header that cannot be read throws
    /// DataAccessError.
    [[nodiscard]] bool parseChildren();

    /// StringIdentifier, Section, then the children.
    void describe(Log::ObjectDescriber& describer) const override;
    void setVerbose(bool verbose) override;

    Utils::DataView* source() const { return FSource; }
    const FileLayoutSection& section() const { return FSection; }
    FileLayoutSection& section() { return FSection; }
    const std::string& stringIdentifier() const { return FStringIdentifier; }
    uint32_t identifier() const { return FIdentifier; }
    bool hasSize64() const { return FHasSize64; }
    /// 16 with a 64-bit size, else 8.
    uint32_t headerLength() const { return FHasSize64 ? 16 : 8; }

private:
    Atom64 readHeader(uint64_t position);
    bool parseChildren(unsigned depth);

    Utils::DataView* FSource;
    FileLayoutSection FSection;
    std::string FStringIdentifier;
    uint32_t FIdentifier = 0;
    bool FHasSize64 = false;
};

}  // namespace ContentRecognition::QuickTime
