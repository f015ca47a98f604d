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

#include <cstdint>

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

    virtual uint8_t assembleFile() = 0;
    virtual FileInf::EFileType fileTypeId() const = 0;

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

protected:
    FileLayout FLayout;
    bool FVerbose = false;
    uint64_t FMaxSpan;
    uint32_t FAllocationUnit;
};

}  // namespace ContentRecognition
