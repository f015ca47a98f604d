#pragma once
// What the archive parsers (ZIP, ARJ, RAR) find on their walk through an archive's headers:
// the entries counted and their packed and unpacked sizes summed, without unpacking anything.
// The walks read headers only and step over the data by its declared size.

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class ArchiveParser : public Parser
{
public:
    using Parser::Parser;
    ~ArchiveParser() override;

    /// An entry (ZIP, RAR) or the archive (ARJ) is marked encrypted.
    bool FEncrypted = false;
    /// Sums over the entries walked, saturated at 2^64 - 1.
    uint64_t FCompressedSize = 0;
    uint64_t FUncompressedSize = 0;
    uint32_t FFileCount = 0;
    uint32_t FDirectoryCount = 0;

protected:
    /// Clears the five results; parsers with fields of their own clear those too.
    void reset() override;
    enum EEntryKind
    {
        ekFile,
        ekDirectory,
        ekOther,  ///< summed, but counted nowhere
    };
    /// Adds one entry's sizes to the sums and counts it by its kind.
    void countEntry(uint64_t compressed, uint64_t uncompressed, EEntryKind kind);
};

}  // namespace FileInf
