#pragma once
// The reassembly of one file-start candidate: a view of the source from the candidate to the
// source's end (offset 0 is the candidate's first byte) that assembles the file into its layout.
//
// assembleFile runs once, right after creation, and answers Exact (FLayout is the file's final
// layout; delivered when complete), Ambiguous (FLayout has open gaps; its FSourceEnd bounds the
// file and its certain extents belong to the file whatever the gaps turn out to be) or any other
// value for failure. It catches every exception of its own work and reports failure instead.
// Afterwards the manager narrows, resolves and replaces FLayout, and reads fileTypeId when it
// delivers the file.

#include "ContentRecognition/FileLayout.h"
#include "FileInf/EFileType.h"
#include "Utils/SubsetDataView.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Utils
{
class ExtentSet;
}

namespace ContentRecognition
{

class DefragContentAnalyzer : public Utils::SubsetDataView
{
public:
    enum EAssembleResult : uint8_t
    {
        Exact = 0,
        Ambiguous = 1,
        Failed = 2
    };

    /// A view over [offset, end of source) with the format's span and the allocation unit of
    /// the candidate (the gap alignment of its sections and the step of its gap searches).
    DefragContentAnalyzer(Utils::DataView* source, uint64_t offset, uint64_t maxSpan,
                          uint32_t allocationUnit);
    ~DefragContentAnalyzer() override;

    /// choosePlacement's index when no placement reads right.
    static constexpr size_t NoPlacement = ~size_t(0);
    /// The placement that reads right, and whether the file's checks single it out.
    struct PlacementChoice
    {
        size_t FIndex = NoPlacement;
        /// It alone reads right; else several do and it is the first of them.
        bool FSingledOut = false;
    };

    virtual uint8_t assembleFile() = 0;
    virtual FileInf::EFileType fileTypeId() const = 0;

    /// Whether the file's own content can tell placements of its open gaps apart. The manager
    /// then settles an ambiguous layout only with the placement choosePlacement singles out
    /// (one file per start), has a layout that other files' extents complete confirmed by it,
    /// and otherwise hands the start back, marked as not verified (the carving of a file whose
    /// checks confirmed no layout is not confirmed either). Entropy does not settle its gaps.
    /// Other analyzers have every placement delivered.
    virtual bool checksPlacements() const { return false; }
    /// Of the placements (the file's extents relative to the start, in file order, every gap
    /// defined, the first possibilities first): the one that alone reads right, else the
    /// first of those that read right (not singled out); NoPlacement when none does. The
    /// default reads nothing.
    virtual PlacementChoice choosePlacement(const std::vector<Utils::ExtentSet>& placements);
    /// Whether the delivered layout rests on the analyzer's checks of the file's content: false
    /// when data went into it that nothing checked and the layout is not one run of the
    /// source (the file is then saved but not listed as rebuilt whole).
    bool isVerified() const { return FVerified; }

    /// The view's fields, then Layout.
    void describe(Log::ObjectDescriber& describer) const override;

    /// The candidate offset in the source.
    uint64_t start() const { return FOffset; }
    const FileLayout& layout() const { return FLayout; }
    FileLayout& layout() { return FLayout; }
    void setLayout(const FileLayout& layout) { FLayout = layout; }
    bool verbose() const { return FVerbose; }
    void setVerbose(bool verbose) { FVerbose = verbose; }
    uint64_t maxSpan() const { return FMaxSpan; }
    uint32_t allocationUnit() const { return FAllocationUnit; }
    /// Whether the allocation unit is the medium's (a file system's, the default) or only the
    /// default grid of a medium whose unit is unknown.
    bool allocationUnitKnown() const { return FAllocationUnitKnown; }
    void setAllocationUnitKnown(bool known) { FAllocationUnitKnown = known; }

protected:
    FileLayout FLayout;
    bool FVerbose = false;
    bool FVerified = true;
    uint64_t FMaxSpan;
    uint32_t FAllocationUnit;
    bool FAllocationUnitKnown = true;
};

}  // namespace ContentRecognition
