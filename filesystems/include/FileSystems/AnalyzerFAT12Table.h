#pragma once
// Recognises the first sector of a FAT12 allocation table (F8 FF FF and plausible entries),
// reads the copy (at most 12 sectors), requires its chains to pass the chain check, and counts
// the copies of the same length that follow directly.

#include "FileSystems/Analyzer.h"

namespace FileSystems
{

class AnalyzerFAT12Table : public Analyzer
{
public:
    /// A ComponentFAT12Table with at least one copy, or null.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;
};

}  // namespace FileSystems
