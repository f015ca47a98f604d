#pragma once
// The header of a QuickTime/MP4 atom: a 32-bit size and four type characters, followed by a
// 64-bit size when the 32-bit one is 1. All numbers big-endian.

#include <cstdint>

namespace FileInf
{

struct QTAtom64
{
    /// Atom size, header included; 1 means that Size64 holds it.
    uint32_t Size32 = 0;
    /// The type code: four characters, the first in the most significant byte.
    uint32_t ID = 0;
    /// The 64-bit size when Size32 is 1; 0 otherwise.
    uint64_t Size64 = 0;

    uint64_t size() const { return Size32 == 1 ? Size64 : Size32; }
    /// 16 bytes with a 64-bit size, else 8. An atom smaller than its header is invalid.
    uint32_t headerLength() const { return Size32 == 1 ? 16 : 8; }
};

}  // namespace FileInf
