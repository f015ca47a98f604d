#pragma once
// A sector recogniser: given the 512 bytes of one sector, it decides whether the sector holds
// a structure it knows and returns that structure as a component. Recognisers never throw for
// bad data and never log a rejection; a sector they cannot use gives null.

#include "FileSystems/Component.h"

#include <cstdint>
#include <memory>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
}

namespace FileSystems
{

/// Bytes in one sector as recognisers count them.
inline constexpr uint32_t SectorBytes = 512;
/// The same in 64 bits, for byte offsets on large devices.
inline constexpr uint64_t SectorBytes64 = SectorBytes;
/// 32-bit entries of a FAT32 or exFAT table in one sector.
inline constexpr uint32_t TableEntriesPerSector = SectorBytes / 4;

class Analyzer
{
public:
    Analyzer() = default;
    virtual ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    /// sector points to the SectorBytes bytes of sector sectorIndex, which the caller read from
    /// view. A recogniser may read further sectors through view (byte offset = index x 512);
    /// sectors the view cannot supply count as missing. Returns a new component that the caller
    /// owns, or null. A recogniser keeps no state that changes its answer from call to call,
    /// but scratch buffers make one object usable by one thread at a time.
    [[nodiscard]] virtual std::unique_ptr<Component> analyze(const uint8_t* sector,
                                                             uint64_t sectorIndex,
                                                             Utils::DataView& view) = 0;

    /// Recognisers add no fields to a log description.
    virtual void describe(Log::ObjectDescriber& describer) const;
};

}  // namespace FileSystems
