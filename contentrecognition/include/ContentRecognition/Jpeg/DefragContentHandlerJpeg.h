#pragma once
// The JPEG entry of the reassembly manager: candidates are FF D8 FF at starts of the
// allocation grid; each analyzer assembles its candidate by decoding the scan (JpegAssembler)
// and answers Exact with the file's layout, or Failed so that the start is carved instead.
// Every file it delivers is an Exif JPEG (file-type id 4), whatever its application segments.

#include "ContentRecognition/DefragContentAnalyzer.h"
#include "ContentRecognition/DefragContentHandler.h"
#include "ContentRecognition/Jpeg/JpegScanDecoder.h"

#include <memory>

namespace ContentRecognition::Jpeg
{

class DefragContentAnalyzerJpeg : public DefragContentAnalyzer
{
public:
    DefragContentAnalyzerJpeg(Utils::DataView* source, uint64_t offset, uint64_t maxSpan,
                              uint32_t allocationUnit, std::shared_ptr<JpegTrialBudget> budget);

    /// Exact with the layout, or Failed (also on any exception while reading).
    uint8_t assembleFile() override;
    FileInf::EFileType fileTypeId() const override;

private:
    std::shared_ptr<JpegTrialBudget> FBudget;
};

class DefragContentHandlerJpeg : public DefragContentHandler
{
public:
    static constexpr uint8_t Signature[3] = {0xFF, 0xD8, 0xFF};

    using DefragContentHandler::DefragContentHandler;

    uint64_t findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to) override;
    std::shared_ptr<DefragContentAnalyzer> createAnalyzer(uint64_t offset) override;
    void registerSearchKeys(const std::shared_ptr<Utils::DataViewSearchDb>& searchDb) override;

private:
    // Gap-search trials of the whole scan, shared by its analyzers.
    std::shared_ptr<JpegTrialBudget> FBudget = std::make_shared<JpegTrialBudget>();
};

}  // namespace ContentRecognition::Jpeg
