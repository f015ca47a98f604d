/*
 * Base of the analyzers that assemble one fragmented file: a view on the source from the file's
 * start offset, plus the span limit and allocation unit to work with.
 */
#include "ContentRecognition/DefragContentAnalyzer.h"

#include "Log/ObjectDescriber.h"

namespace ContentRecognition
{

DefragContentAnalyzer::DefragContentAnalyzer(Utils::DataView* source, uint64_t offset,
                                             uint64_t maxSpan, uint32_t allocationUnit)
    : Utils::SubsetDataView(source, offset, source->size()), FMaxSpan(maxSpan),
      FAllocationUnit(allocationUnit)
{
}

DefragContentAnalyzer::~DefragContentAnalyzer() = default;

// Default for analyzers with no preference: the candidates are ignored and an empty choice is
// returned.
DefragContentAnalyzer::PlacementChoice DefragContentAnalyzer::choosePlacement(const std::vector<Utils::ExtentSet>&)
{
    return {};
}

void DefragContentAnalyzer::describe(Log::ObjectDescriber& describer) const
{
    Utils::SubsetDataView::describe(describer);
    describer.field("FLayout", FLayout);
}

}  // namespace ContentRecognition
