#pragma once
// Turns the file systems the layout analysis found into volume trees. For every record it
// opens a window of the volume's sectors, creates the directory-tree scanner of its kind and
// the volume the scanner fills; step() then serves all scanners together, lowest pending
// device sector first, so the device is read in ascending order over all volumes at once.
// When the last position has been served every scanner finishes its tree.
//
// The analyzer is itself a view (forwarding to the device view), and the volume windows are
// built over it. Sector numbers here are 512-byte device sectors; scanners work in
// volume-relative sectors. One thread at a time; no locks.

#include "ErrorCodes/EResult.h"
#include "FileSystems/ELayoutAnalyzerState.h"
#include "FileSystems/EVolumeAnalyzerOption.h"
#include "FileSystems/FileSystemInfo.h"
#include "Utils/DataViewDelegate.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Utils
{
class SubsetDataView;
}

namespace FileSystems
{

class FSScanner;
class LayoutAnalyzer;
class VolumeImpl;

class VolumeAnalyzerImpl : public Utils::DataViewDelegate
{
public:
    struct VolumeEntry
    {
        VolumeEntry();
        explicit VolumeEntry(const FileSystemInfo& info);
        ~VolumeEntry();
        VolumeEntry(VolumeEntry&&) noexcept;
        VolumeEntry& operator=(VolumeEntry&&) noexcept;

        FileSystemInfo FFileSystemInfo;
        // Declared in this order so that the scanner goes first, then the view it reads, then
        // the volume it filled.
        std::unique_ptr<VolumeImpl> FVolume;
        std::unique_ptr<Utils::SubsetDataView> FView;
        std::unique_ptr<FSScanner> FScanner;
    };

    /// view is the device view; not owned, it must outlive the analyzer.
    explicit VolumeAnalyzerImpl(Utils::DataView* view);
    ~VolumeAnalyzerImpl() override;

    /// Stores the value at index (0 to 3); no state check. resOutOfBounds for another index.
    [[nodiscard]] ErrorCodes::EResult setOption(uint32_t index, uint64_t value);
    /// 0 for an index outside 0 to 3.
    uint64_t getOption(uint32_t index) const;

    /// resBusy unless idle.
    [[nodiscard]] ErrorCodes::EResult addFileSystem(const FileSystemInfo& info);
    /// resBusy unless idle; resOutOfBounds for an index not below the entry count.
    [[nodiscard]] ErrorCodes::EResult removeVolume(std::size_t index);
    /// One addFileSystem per record of the layout analyzer. resBusy unless idle;
    /// resNotEmpty when entries exist.
    [[nodiscard]] ErrorCodes::EResult addVolumes(const LayoutAnalyzer& layout);

    /// resBusy unless idle; resInvalidConfiguration without entries; else every entry gets its
    /// view, scanner and volume and the state becomes running.
    [[nodiscard]] ErrorCodes::EResult start();
    /// resInactive unless running; else serves the pending positions up to the current sector.
    [[nodiscard]] ErrorCodes::EResult step();
    /// Back to idle: deletes every scanner, view and volume, forgets the entries, restores the
    /// options.
    void reset();

    uint64_t currentBlock() const { return FCurrentBlock; }
    uint64_t endBlock() const { return FEndBlock; }
    ELayoutAnalyzerState state() const { return FState; }
    std::size_t entryCount() const { return FVolumes.size(); }
    /// Throws std::out_of_range for an index not below entryCount().
    const VolumeEntry& entry(std::size_t index) const;
    /// The volume of entry index, or null when it could not be prepared.
    VolumeImpl* volume(std::size_t index) const { return entry(index).FVolume.get(); }

    /// State, CurrentBlock, EndBlock, volume count.
    void describe(Log::ObjectDescriber& describer) const override;

private:
    void createVolume(VolumeEntry& entry);

    VolumeAnalyzerOptions FOptions = DefaultVolumeAnalyzerOptions;
    std::vector<VolumeEntry> FVolumes;
    std::multimap<uint64_t, uint32_t> FPendingPositions;
    uint64_t FCurrentBlock = 0;
    uint64_t FEndBlock = 0;
    ELayoutAnalyzerState FState = lasIdle;
};

}  // namespace FileSystems
