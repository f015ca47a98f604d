#pragma once
// The header of a QuickTime/MP4 atom as the reassembler reads it from the source: a 32-bit size
// and four type characters, a 64-bit size after them when the 32-bit size is 1, and for a full
// box a version byte and 24 flag bits after the (32-bit) header. Numbers are big-endian and
// decoded field by field.
//
// A size below the header's own length (a 32-bit size of 2 to 7, a 64-bit size below 16) is
// not a valid atom: the walks that use these headers must advance by at least a header.

#include "FileInf/QTAtom64.h"
#include "FileInf/QTAtomTypes.h"

#include <cstdint>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
}

namespace ContentRecognition::QuickTime
{

/// Types that may stand at a file's top level.
inline constexpr const FileInf::QTAtomTypes::AtomTypeSet& TopLevelAtomTypes =
    FileInf::QTAtomTypes::TopLevelAtoms;
/// Top-level types a file holds at most once.
inline constexpr const FileInf::QTAtomTypes::AtomTypeSet& UniqueAtomTypes =
    FileInf::QTAtomTypes::Singletons;
/// Types whose children the reassembler parses.
inline constexpr const FileInf::QTAtomTypes::AtomTypeSet& ContainerAtomTypes =
    FileInf::QTAtomTypes::ReassemblerContainers;

/// An Atom32 (Size64 0) or Atom64 header.
struct Atom64 : FileInf::QTAtom64
{
    uint32_t identifier() const { return ID; }
    bool hasSize64() const { return Size32 == 1; }
    /// The four type characters.
    std::string stringIdentifier() const;
    /// Each byte a letter, a digit or 0xA9; spaces may end it (four spaces included).
    bool hasValidIdentifier() const;
    /// Not smaller than its own header (a size of 0 is not a size).
    bool hasValidSize() const { return size() >= headerLength(); }

    /// Size32 and ID, then Size64 when Size32 is 1.
    void describe(Log::ObjectDescriber& describer) const;
};

/// The 12-byte header of a full box: the Atom32 fields, Version, Flags.
struct AtomFullBox32
{
    uint32_t Size32 = 0;
    uint32_t ID = 0;
    uint8_t Version = 0;
    uint32_t Flags = 0;

    /// Size32 and ID.
    void describe(Log::ObjectDescriber& describer) const;
};

bool hasValidIdentifier(uint32_t identifier);
std::string stringIdentifier(uint32_t identifier);

/// The 8 bytes at position, and 8 more only when the 32-bit size is 1; DataAccessError when
/// they cannot be read.
Atom64 readAtomHeader(Utils::DataView& view, uint64_t position);
/// The 12 bytes at position; DataAccessError when they cannot be read.
AtomFullBox32 readFullBox32(Utils::DataView& view, uint64_t position);

/// A top-level type with a valid size that ends at or before end (position 0 without one).
bool isValidTopLevelAtom(const Atom64& header, uint64_t position, uint64_t end);
bool isValidTopLevelAtom(const Atom64& header, uint64_t end);

}  // namespace ContentRecognition::QuickTime
