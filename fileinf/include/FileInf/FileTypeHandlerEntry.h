#pragma once
// A registry entry of identification: the header signatures of one handler class and the
// function that creates it.

#include "FileInf/FileTypeHandler.h"

#include <cstdint>

namespace FileInf
{

/// Bytes expected at offset 0 of a file. FLength is 0 to 16; FData is zero-filled behind it.
struct FileTypeSignature
{
    uint32_t FLength = 0;
    uint8_t FData[16] = {};

    /// True when the header starts with all FLength bytes of FData. A signature of length 0
    /// admits every header; one longer than 16 bytes admits none.
    bool matches(const uint8_t (&header)[16]) const;
};

struct FileTypeHandlerEntry
{
    static constexpr int kSignatureCount = 6;

    /// Tried in order. The list ends before the first signature of length 0 that follows the
    /// first one; a first signature of length 0 admits every header.
    FileTypeSignature FSignatures[kSignatureCount] = {};
    CreateHandlerFunction FCreateHandler = nullptr;
    /// A further test for headers that no fixed byte signature describes (a size field in
    /// front of a type code); null for none.
    bool (*FAdmitsHeader)(const uint8_t (&header)[16]) = nullptr;

    /// True when one of the entry's signatures, or its further test, admits the header.
    bool admits(const uint8_t (&header)[16]) const;
};

}  // namespace FileInf
