/*
 * Ties the JPEG assembler into the defragmenter. The handler finds headers by their signature and
 * creates an analyzer for an offset; the analyzer then runs a fresh JpegAssembler with itself as
 * the view. The analyzers of one handler share its trial budget. Failures, exceptions included,
 * come back as a result code.
 */
#include "ContentRecognition/Jpeg/DefragContentHandlerJpeg.h"

#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/Jpeg/JpegAssembler.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataViewSearchDb.h"

#include <exception>

namespace ContentRecognition::Jpeg
{

DefragContentAnalyzerJpeg::DefragContentAnalyzerJpeg(Utils::DataView* source, uint64_t offset,
                                                     uint64_t maxSpan, uint32_t allocationUnit,
                                                     std::shared_ptr<JpegTrialBudget> budget)
    : DefragContentAnalyzer(source, offset, maxSpan, allocationUnit), FBudget(std::move(budget))
{
}

uint8_t DefragContentAnalyzerJpeg::assembleFile()
{
    try {
        // The budget may have served another analyzer before, so its base is set to this file's
        // start on each run.
        if (FBudget)
            FBudget->FBase = start();
        JpegAssembler assembler(*this, FAllocationUnit, FMaxSpan, FBudget.get());
        // The assembler counts positions from the start of the file; this offset turns them into
        // absolute ones for its log lines.
        assembler.setAbsolutePosition(start());
        assembler.setVerbose(FVerbose);
        FileLayout layout;
        if (!assembler.assemble(layout))
            return Failed;
        // Stored only after success, so a failed run leaves FLayout untouched.
        FLayout = layout;
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << "Returning assembled file. " << Log::kv("File", FLayout);
        }
        return Exact;
    } catch (const std::exception& error) {
        KX_LOG_THIS(Log::llWarning) << "Exception during analysis" << Log::kv("Error", error.what());
        return Failed;
    } catch (...) {
        // Utils::DataAccessError (bytes the view cannot supply) is no std::exception.
        KX_LOG_THIS(Log::llWarning) << "Exception during analysis";
        return Failed;
    }
}

FileInf::EFileType DefragContentAnalyzerJpeg::fileTypeId() const { return FileInf::ftExifJPEG; }

uint64_t DefragContentHandlerJpeg::findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to)
{
    return findAlignedPattern(view, Signature, sizeof Signature, 0, from, to);
}

std::shared_ptr<DefragContentAnalyzer> DefragContentHandlerJpeg::createAnalyzer(uint64_t offset)
{
    auto analyzer = std::make_shared<DefragContentAnalyzerJpeg>(
        FManager->view(), offset, FMaxSpan, allocationUnitAt(offset), FBudget);
    analyzer->setVerbose(FVerbose);
    return analyzer;
}

void DefragContentHandlerJpeg::registerSearchKeys(const std::shared_ptr<Utils::DataViewSearchDb>& searchDb)
{
    // These are the same bytes findNextHeader looks for, so both searches agree on what a header
    // is.
    searchDb->registerPattern(Signature, sizeof Signature);
}

}  // namespace ContentRecognition::Jpeg
