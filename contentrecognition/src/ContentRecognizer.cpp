/*
 * Runs the analysis of one content type over a data view and keeps its outcome. analyzeOnce and
 * analyzeResultCode share one cached run of the virtual doAnalyze, which reads bytes through the
 * helpers here and reports what it finds with addResult. The returned code and the result list are
 * separate: an analysis may end with resOK and still have added nothing.
 */
#include "ContentRecognition/ContentRecognizer.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"

namespace ContentRecognition
{

ContentRecognizer::ContentRecognizer(Utils::DataView* view, const ContentTypeDefinition* definition)
    : FView(view), FDefinition(definition)
{
}

ContentRecognizer::~ContentRecognizer() = default;

void ContentRecognizer::dump(Log::ObjectDescriber& describer) const
{
    describer.field("FAnalyzed", FAnalyzed);
    describer.field("FAnalyzeResult", static_cast<int32_t>(FAnalyzeResult));
    describer.field("FDefinition", FDefinition);
    describer.field("FView", FView);
}

// Tells whether the list holds a result, whatever the code was; later calls reuse the first run.
bool ContentRecognizer::analyzeOnce()
{
    analyzeResultCode();
    return !FResults.empty();
}

// Default for a type without its own analysis: it adds no result, so analyzeOnce gives false.
ErrorCodes::EResult ContentRecognizer::doAnalyze() { return ErrorCodes::resNotImplemented; }

ErrorCodes::EResult ContentRecognizer::analyzeResultCode()
{
    if (!FAnalyzed) {
        // Marked first: an analysis that throws stays analyzed, with code 0 and the results it
        // added before the exception.
        FAnalyzed = true;
        FAnalyzeResult = doAnalyze();
    }
    return FAnalyzeResult;
}

void ContentRecognizer::addResult(FileInf::EFileType fileTypeId, uint64_t size,
                                  std::string_view text)
{
    if (size == 0)
        return;
    AnalyzeResult& result = FResults.emplace_back();
    result.FExtentSet.append(0, size);
    result.FFileTypeId = fileTypeId;
    result.FText = text;
}

// Unlike the overload taking a size, this one records a result even when the extent set is empty.
void ContentRecognizer::addResult(FileInf::EFileType fileTypeId, const Utils::ExtentSet& extents,
                                  std::string_view text)
{
    AnalyzeResult& result = FResults.emplace_back();
    result.FExtentSet = extents;
    result.FFileTypeId = fileTypeId;
    result.FText = text;
}

const uint8_t* ContentRecognizer::getDataOrThrow(uint64_t offset, uint32_t length)
{
    return FView->getDataOrThrow(offset, length);
}

const uint8_t* ContentRecognizer::readHeaderBlock() { return FView->getDataOrThrow(0, 128); }

uint64_t ContentRecognizer::findSearchKey(uint8_t index, uint64_t from, uint64_t to)
{
    if (index >= ContentTypeDefinition::MaxSearchKeys)
        return Utils::DataView::NotFound;
    // A key of length 0 ends the list, so a gap hides the keys behind it: with lengths 4, 0, 2,
    // index 2 gives NotFound.
    for (uint8_t i = 0; i <= index; ++i)
        if (FDefinition->SearchKeys[i].Length == 0)
            return Utils::DataView::NotFound;
    const SearchKey& key = FDefinition->SearchKeys[index];
    return FView->scanFor(key.Data, key.Length, from, to);
}

}  // namespace ContentRecognition
