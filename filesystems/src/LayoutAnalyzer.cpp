/*
 * Passes each call on to the LayoutAnalyzerImpl it owns, which keeps all the state. Options are
 * set first, then start is called once and step repeatedly until state reports the end; the
 * volumes and findings are read after that.
 */
#include "FileSystems/LayoutAnalyzer.h"

#include "FileSystems/LayoutAnalyzerImpl.h"

#include <stdexcept>
#include <string>

namespace FileSystems
{

LayoutAnalyzer::LayoutAnalyzer(Utils::DataView* view)
    : FImpl(std::make_unique<LayoutAnalyzerImpl>(view))
{
}

// Defaulted here because deleting through std::unique_ptr needs the complete type.
LayoutAnalyzer::~LayoutAnalyzer() = default;

ErrorCodes::EResult LayoutAnalyzer::setOption(uint32_t index, uint64_t value)
{
    return FImpl->setOption(index, value);
}

uint64_t LayoutAnalyzer::getOption(uint32_t index) const { return FImpl->getOption(index); }

ErrorCodes::EResult LayoutAnalyzer::start() { return FImpl->start(); }

ErrorCodes::EResult LayoutAnalyzer::step() { return FImpl->step(); }

void LayoutAnalyzer::reset() { FImpl->reset(); }

uint64_t LayoutAnalyzer::currentBlock() const { return FImpl->currentBlock(); }

uint64_t LayoutAnalyzer::endBlock() const { return FImpl->endBlock(); }

ELayoutAnalyzerState LayoutAnalyzer::state() const { return FImpl->state(); }

std::size_t LayoutAnalyzer::fileSystemCount() const { return FImpl->fileSystemInfos().size(); }

// The reference points into the implementation's list, so it should not be kept across step or
// reset.
const FileSystemInfo& LayoutAnalyzer::fileSystemInfo(std::size_t index) const
{
    const auto& infos = FImpl->fileSystemInfos();
    if (index >= infos.size())
        throw std::out_of_range("file system " + std::to_string(index) + " of " +
                                std::to_string(infos.size()));
    return infos[index];
}

const LayoutFindings& LayoutAnalyzer::findings() const { return FImpl->findings(); }

}  // namespace FileSystems
