#pragma once
// Recognises the first sector of a FAT16 allocation table (F8 FF FF FF or F8 FF FF 7F and plausible entries),
// reads the copy (at most 256 sectors), requires its chains to pass the chain check, and counts
// the copies of the same length that follow directly.

#include "FileSystems/Analyzer.h"

namespace FileSystems
{

class AnalyzerFAT16Table : public Analyzer
{
public:
    /// A ComponentFAT16Table with at least one copy, or null.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;
};

}  // namespace FileSystems
