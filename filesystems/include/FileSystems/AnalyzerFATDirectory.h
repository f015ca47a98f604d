#pragma once
// Recognises a FAT directory sector in a full sweep and follows the directory's continuation
// sectors, so a run of directory sectors becomes one ComponentFATDirectory. Uses the sweep's
// strict entry rules. Owns a parse buffer, so one object serves one thread at a time.

#include "FileSystems/Analyzer.h"
#include "FileSystems/FATDirectorySector.h"

namespace FileSystems
{

class AnalyzerFATDirectory : public Analyzer
{
public:
    /// The longest run followed: a FAT directory holds at most 65536 entries of 32 bytes.
    static constexpr uint32_t MaxDirectorySectors = 65536 * 32 / SectorBytes;
    /// Empty sectors after a directory are counted up to the next multiple of this.
    static constexpr uint32_t ZeroCountAlignment = 128;

    /// A ComponentFATDirectory, or null for a sector that is empty or not a directory sector.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;

private:
    FATDirectorySectorInfo FInfo;
};

}  // namespace FileSystems
