/*
 * Forwards each public call to one ContentAnalyzerImpl, which keeps the scan state out of the
 * class that callers see. The implementation object lives exactly as long as the analyzer and owns
 * the content types, so a ContentType pointer obtained here must not outlive the analyzer. A scan
 * runs as startScan, then scanNextBlock until isFinished, with takeFoundFile fetching results in
 * between or afterwards; stopScan discards the found files that were not taken. Options such as
 * overlapping, defragmentation and allocation geometry have to be set before startScan.
 */
#include "ContentRecognition/ContentAnalyzer.h"

#include "ContentAnalyzerImpl.h"

namespace ContentRecognition
{

ContentAnalyzer::ContentAnalyzer() : FImpl(new ContentAnalyzerImpl) {}

ContentAnalyzer::~ContentAnalyzer() { delete FImpl; }

uint32_t ContentAnalyzer::contentTypeCount() const { return FImpl->contentTypeCount(); }

ContentType* ContentAnalyzer::contentTypeAt(uint32_t index) const
{
    return FImpl->contentTypeAt(index);
}

ContentType* ContentAnalyzer::contentTypeByName(const char* name) const
{
    return FImpl->contentTypeByName(name);
}

ErrorCodes::EResult ContentAnalyzer::setOverlapping(bool overlapping)
{
    return FImpl->setOverlapping(overlapping);
}

ErrorCodes::EResult ContentAnalyzer::setDefragmentation(bool defragmentation)
{
    return FImpl->setDefragmentation(defragmentation);
}

ErrorCodes::EResult ContentAnalyzer::setAllocationGeometry(std::vector<AllocationGeometry> geometry)
{
    return FImpl->setAllocationGeometry(std::move(geometry));
}

ErrorCodes::EResult ContentAnalyzer::startScan(Utils::DataView* view, uint64_t beginBlock,
                                               uint64_t endBlock, uint32_t sectorBeginOffset,
                                               uint32_t sectorEndOffset)
{
    return FImpl->startScan(view, beginBlock, endBlock, sectorBeginOffset, sectorEndOffset);
}

ErrorCodes::EResult ContentAnalyzer::scanNextBlock() { return FImpl->scanNextBlock(); }

ErrorCodes::EResult ContentAnalyzer::stopScan() { return FImpl->stopScan(); }

uint64_t ContentAnalyzer::currentPosition() const { return FImpl->currentPosition(); }

uint64_t ContentAnalyzer::totalSize() const { return FImpl->totalSize(); }

bool ContentAnalyzer::isFinished() const { return FImpl->isFinished(); }

bool ContentAnalyzer::takeFoundFile(FoundFile& out) { return FImpl->takeFoundFile(out); }

}  // namespace ContentRecognition
