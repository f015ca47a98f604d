/*
 * Public front of the volume analysis, passing calls to the VolumeAnalyzerImpl that the
 * constructor creates. A caller lists file systems while the analyzer is idle, calls start(),
 * repeats step() until the state is done, then reads the volumes; reset() discards them.
 */
#include "FileSystems/VolumeAnalyzer.h"

#include "FileSystems/VolumeAnalyzerImpl.h"
#include "FileSystems/VolumeImpl.h"

#include <algorithm>

namespace FileSystems
{

VolumeAnalyzer::VolumeAnalyzer(Utils::DataView* view)
    : FImpl(std::make_unique<VolumeAnalyzerImpl>(view))
{
}

// Defaulted here, where VolumeAnalyzerImpl is a complete type, because the unique_ptr has to
// delete it.
VolumeAnalyzer::~VolumeAnalyzer() = default;

ErrorCodes::EResult VolumeAnalyzer::setOption(uint32_t index, uint64_t value)
{
    return FImpl->setOption(index, value);
}

uint64_t VolumeAnalyzer::getOption(uint32_t index) const { return FImpl->getOption(index); }

ErrorCodes::EResult VolumeAnalyzer::addFileSystem(const FileSystemInfo& info)
{
    return FImpl->addFileSystem(info);
}

ErrorCodes::EResult VolumeAnalyzer::removeVolume(std::size_t index)
{
    return FImpl->removeVolume(index);
}

ErrorCodes::EResult VolumeAnalyzer::addVolumes(const LayoutAnalyzer& layout)
{
    return FImpl->addVolumes(layout);
}

ErrorCodes::EResult VolumeAnalyzer::start() { return FImpl->start(); }
ErrorCodes::EResult VolumeAnalyzer::step() { return FImpl->step(); }
void VolumeAnalyzer::reset() { FImpl->reset(); }

// The next wanted sector can lie past the device's end, so the position is capped to keep progress
// within endBlock().
uint64_t VolumeAnalyzer::currentBlock() const
{
    return std::min(FImpl->currentBlock(), FImpl->endBlock());
}

uint64_t VolumeAnalyzer::endBlock() const { return FImpl->endBlock(); }
ELayoutAnalyzerState VolumeAnalyzer::state() const { return FImpl->state(); }
std::size_t VolumeAnalyzer::volumeCount() const { return FImpl->entryCount(); }

Volume* VolumeAnalyzer::volume(std::size_t index) const
{
    const VolumeImpl* volume = FImpl->volume(index);
    return volume ? volume->handle() : nullptr;
}

}  // namespace FileSystems
