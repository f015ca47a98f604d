#pragma once
// The front through which the engine finds the file systems on a device: it reads the device
// view sector by sector in small steps and yields one FileSystemInfo per FAT12, FAT16, FAT32
// or exFAT file system, whether or not a partition table points to it.
//
//     LayoutAnalyzer analyzer(&deviceView);
//     analyzer.setOption(loMode, lamSweep);
//     if (analyzer.start() == ErrorCodes::resOK)
//         while (analyzer.state() == lasRunning && analyzer.step() == ErrorCodes::resOK)
//             reportProgress(analyzer.currentBlock(), analyzer.endBlock());
//
// One thread at a time uses an analyzer; nothing takes a lock.

#include "ErrorCodes/EResult.h"
#include "FileSystems/ELayoutAnalyzerOption.h"
#include "FileSystems/ELayoutAnalyzerState.h"
#include "FileSystems/FileSystemInfo.h"
#include "FileSystems/LayoutFindings.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Utils
{
class DataView;
}

namespace FileSystems
{

class LayoutAnalyzerImpl;

class LayoutAnalyzer
{
public:
    /// view is the device view; not owned, it must outlive the analyzer. Options get their
    /// reset values.
    explicit LayoutAnalyzer(Utils::DataView* view);
    ~LayoutAnalyzer();
    LayoutAnalyzer(const LayoutAnalyzer&) = delete;
    LayoutAnalyzer& operator=(const LayoutAnalyzer&) = delete;

    /// Stores the value of option index (ELayoutAnalyzerOption) for the next start, in any
    /// state. resOK; resOutOfBounds for an index of LayoutAnalyzerOptionCount or above.
    [[nodiscard]] ErrorCodes::EResult setOption(uint32_t index, uint64_t value);
    /// The stored value; 0 for an index out of range.
    uint64_t getOption(uint32_t index) const;

    /// resBusy unless idle; resInvalidConfiguration for a mode other than 0, 1 or 2 (the state
    /// stays idle); else resOK and the state becomes running.
    [[nodiscard]] ErrorCodes::EResult start();
    /// resInactive unless running; else one bounded unit of work and resOK. The step that
    /// handles the last sector makes the state done.
    [[nodiscard]] ErrorCodes::EResult step();
    /// Back to idle: results, working sets, components and recognisers are dropped and the
    /// options get their reset values.
    void reset();

    /// The sector handled next; never above endBlock().
    uint64_t currentBlock() const;
    /// The device size in 512-byte sectors, set by start; 0 before.
    uint64_t endBlock() const;
    ELayoutAnalyzerState state() const;

    /// The records in the order they were made. Final only in state done; the probing modes
    /// add records while they run.
    std::size_t fileSystemCount() const;
    /// Record index; throws std::out_of_range for an index not below fileSystemCount().
    const FileSystemInfo& fileSystemInfo(std::size_t index) const;
    /// What the analysis met at the starts of the device and its volumes (unreadable or blank
    /// sectors, backup boot sectors taken, a search of the whole device) and at its end; final
    /// in state done.
    const LayoutFindings& findings() const;

    LayoutAnalyzerImpl& impl() { return *FImpl; }
    const LayoutAnalyzerImpl& impl() const { return *FImpl; }

private:
    std::unique_ptr<LayoutAnalyzerImpl> FImpl;
};

}  // namespace FileSystems
