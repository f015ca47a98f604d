#pragma once
// The front through which the engine turns the file systems that the layout analysis found
// into volume trees: one volume per FileSystemInfo, all scanned together in ascending sector
// order, in small steps like the layout analyzer. Forwards to a VolumeAnalyzerImpl, which is
// defined together with this front's operations.
//
// One thread at a time uses an analyzer; nothing takes a lock.

#include "ErrorCodes/EResult.h"
#include "FileSystems/ELayoutAnalyzerState.h"
#include "FileSystems/FileSystemInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Utils
{
class DataView;
}

namespace FileSystems
{

class LayoutAnalyzer;
class Volume;
class VolumeAnalyzerImpl;

class VolumeAnalyzer
{
public:
    /// view is the device view; not owned, it must outlive the analyzer.
    explicit VolumeAnalyzer(Utils::DataView* view);
    ~VolumeAnalyzer();
    VolumeAnalyzer(const VolumeAnalyzer&) = delete;
    VolumeAnalyzer& operator=(const VolumeAnalyzer&) = delete;

    /// Options 0 to 3.
    [[nodiscard]] ErrorCodes::EResult setOption(uint32_t index, uint64_t value);
    uint64_t getOption(uint32_t index) const;

    /// A volume for one record. resBusy unless idle.
    [[nodiscard]] ErrorCodes::EResult addFileSystem(const FileSystemInfo& info);
    /// resBusy unless idle; resOutOfBounds for an index not below volumeCount().
    [[nodiscard]] ErrorCodes::EResult removeVolume(std::size_t index);
    /// One volume per record of the layout analyzer's result list, in its order. resBusy
    /// unless idle; resNotEmpty when volumes were added already.
    [[nodiscard]] ErrorCodes::EResult addVolumes(const LayoutAnalyzer& layout);

    [[nodiscard]] ErrorCodes::EResult start();
    [[nodiscard]] ErrorCodes::EResult step();
    void reset();

    /// The lower of the current and the end sector.
    uint64_t currentBlock() const;
    uint64_t endBlock() const;
    ELayoutAnalyzerState state() const;

    std::size_t volumeCount() const;
    /// The volume of entry index, or null for a volume that could not be prepared; throws
    /// std::out_of_range for an index not below volumeCount().
    Volume* volume(std::size_t index) const;

private:
    std::unique_ptr<VolumeAnalyzerImpl> FImpl;
};

}  // namespace FileSystems
