#pragma once
// A window onto another view: offset 0 of the window is FOffset of the view underneath. Every
// volume, file-system structure, candidate file and format parser reads through one, so a
// reader sees its data as if it started at 0. Format parsers derive from it.

#include "Utils/DataView.h"

#include <vector>

namespace Utils
{

class SubsetDataView : public DataView
{
public:
    /// A window over [begin, end) of view, which the creator keeps alive for the window's whole
    /// life. An end past the view's size is lowered to it (callers pass all ones for "to the
    /// end"); a begin at or past the (lowered) end gives an empty window of 0 blocks.
    SubsetDataView(DataView* view, uint64_t begin, uint64_t end);
    ~SubsetDataView() override;

    uint64_t absolutePosition(uint64_t offset) const override;
    void hint(uint64_t offset) override;
    uint32_t blockSize() const override;
    /// ceil((FEndOffset - FOffset) / block size of the view underneath), fixed at construction.
    uint64_t blockCount() const override;
    uint32_t segmentLength() const override;
    uint64_t segmentStart(uint64_t offset) const override;
    /// The view underneath searches [begin + FOffset, end + FOffset), with end first lowered
    /// to this window's size; its answers are shifted back. The window's own attached index
    /// is not consulted.
    uint64_t scanFor(const uint8_t* pattern, uint32_t length, uint64_t begin,
                     uint64_t end) override;
    bool isCancelled() const override;
    /// The view underneath is asked for the part of the range inside the window.
    bool isUnreadable(uint64_t offset, uint64_t length) override;
    /// The base fields, then FView (the view underneath, described), FOffset, FEndOffset,
    /// BeginBlock and EndBlock (the offsets divided by the block size, rounded down).
    void describe(Log::ObjectDescriber& describer) const override;
    /// Bytes of the view underneath at offset + FOffset. A request that does not lie inside
    /// the window's size (its rounded-up block count x block size) answers null without asking
    /// the view underneath; inside it, the bytes between FEndOffset and the end of the last
    /// block come from the view underneath when it has them. A request that runs past the end of
    /// the view underneath but stays inside this window's rounded-up last block is served from
    /// the padding buffer: the bytes that exist, then zeros. That pointer stays valid until the
    /// next padded request on this window.
    const uint8_t* getData(uint64_t offset, uint32_t length) override;

    DataView* view() const { return FView; }
    uint64_t beginOffset() const { return FOffset; }
    uint64_t endOffset() const { return FEndOffset; }

protected:
    /// The search of the view underneath, in its offsets; windows that answer searches their own
    /// way (from a memo of earlier answers) replace it.
    virtual uint64_t scanUnderlying(const uint8_t* pattern, uint32_t length, uint64_t begin,
                                    uint64_t end);

    DataView* FView;
    uint64_t FOffset;
    uint64_t FEndOffset;
    uint64_t FBlockCount;  ///< fixed at construction; a window that moves keeps it current

private:
    std::vector<uint8_t> FBuffer;  ///< padding buffer; its size is the filled length
    uint64_t FBufferStart = 0;     ///< offset in FView of FBuffer's first byte
};

}  // namespace Utils
