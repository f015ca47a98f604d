#pragma once
// Type codes of QuickTime and ISO base-media atoms, and the fixed sets of them that the
// QuickTime/MP4 parser and the QuickTime reassembler decide by. A type code is the 32-bit
// big-endian value of the atom's four type characters ("moov" is 0x6D6F6F76); sets are looked
// up by exact code, so case matters.

#include <algorithm>
#include <cstdint>
#include <span>

namespace FileInf::QTAtomTypes
{

/// The type code of four characters.
constexpr uint32_t fourCC(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

/// A fixed set of type codes.
struct AtomTypeSet
{
    std::span<const uint32_t> FTypes;

    constexpr bool contains(uint32_t type) const
    {
        return std::find(FTypes.begin(), FTypes.end(), type) != FTypes.end();
    }
};

namespace Detail
{
inline constexpr uint32_t kFirstAtoms[] = {fourCC("moov"), fourCC("mdat"), fourCC("pnot"),
                                           fourCC("wide"), fourCC("ftyp"), fourCC("skip")};
inline constexpr uint32_t kSingletons[] = {fourCC("moov"), fourCC("ftyp")};
inline constexpr uint32_t kParserContainers[] = {
    fourCC("moov"), fourCC("trak"), fourCC("mdia"), fourCC("minf"), fourCC("cmov"),
    fourCC("udta"), fourCC("stbl"), fourCC("CNTH"), fourCC("CNOP"), fourCC("meta")};
inline constexpr uint32_t kTopLevelAtoms[] = {
    fourCC("moov"), fourCC("mdat"), fourCC("wide"), fourCC("pnot"), fourCC("moof"),
    fourCC("free"), fourCC("skip"), fourCC("ftyp"), fourCC("meta"), fourCC("uuid")};
inline constexpr uint32_t kReassemblerContainers[] = {
    fourCC("moov"), fourCC("moof"), fourCC("trak"), fourCC("mdia"), fourCC("minf"),
    fourCC("cmov"), fourCC("udta"), fourCC("stbl"), fourCC("cnth"), fourCC("cnop")};
}  // namespace Detail

// The parser's tables.

/// The atom at a file's start must be one of these.
inline constexpr AtomTypeSet FirstAtoms{Detail::kFirstAtoms};
/// At most one of each among a file's top-level atoms (the parser and the reassembler alike).
inline constexpr AtomTypeSet Singletons{Detail::kSingletons};
/// Atoms whose body is a sequence of child atoms from 8 bytes after the atom's start.
inline constexpr AtomTypeSet ParserContainers{Detail::kParserContainers};

// The reassembler's sets. The parser does not use them.

/// Atoms whose header is followed by a version byte and three flag bytes worth describing:
/// none, so descriptions of atom headers never carry them.
inline constexpr AtomTypeSet FullAtoms{};
/// Types taken as a top-level atom (when the atom also ends within its view).
inline constexpr AtomTypeSet TopLevelAtoms{Detail::kTopLevelAtoms};
/// Atoms whose children, and their container children in turn, are read. Unlike the parser's
/// table it holds "moof" and no "meta", and "cnth" and "cnop" in lower case.
inline constexpr AtomTypeSet ReassemblerContainers{Detail::kReassemblerContainers};

}  // namespace FileInf::QTAtomTypes
