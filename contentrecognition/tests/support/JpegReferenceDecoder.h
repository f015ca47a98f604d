#pragma once
// The reference the fast JPEG scan decoder is checked against (tests, benchmark, fuzz target):
// Huffman codes found by walking the code tree one bit at a time, bits taken one at a time from
// the byte source, each byte classified anew (data, stuffed FF 00, marker, invalid fill, or
// unreadable). It keeps the decoder's rules (value sizes, end of block, restart markers by
// interval and number, padding 1-bits) and plugs into JpegScanDecoder as its MCU reader, so the
// gap search is the same and every difference in ends, gaps or positions is one of reading.

#include "ContentRecognition/Jpeg/JpegScanDecoder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Utils
{
class DataView;
}

namespace KxJpegReference
{

using ContentRecognition::Jpeg::JpegByteSource;
using ContentRecognition::Jpeg::JpegHuffmanTable;
using ContentRecognition::Jpeg::JpegScanParameters;

/// The binary code tree of one table: node 0 is the root; child 0 means none.
class HuffmanTree
{
public:
    /// Canonical codes from the counts by length (1..16) and the symbols, as T.81 Annex C
    /// assigns them; false when a code does not fit its length or is prefixed by another.
    bool build(const uint8_t* counts, const uint8_t* symbols, uint32_t symbolCount);
    bool build(const JpegHuffmanTable& table)
    {
        return build(table.counts().data(), table.symbols().data(),
                     static_cast<uint32_t>(table.symbols().size()));
    }
    /// Walks the 16 bits given (MSB first): the symbol and the code length, 0 when no code matches.
    void decode(uint32_t bits16, uint8_t& symbol, uint8_t& length) const;

    struct Node
    {
        int16_t FSymbol = -1;
        int32_t FChild[2] = {0, 0};
    };
    const std::vector<Node>& nodes() const { return FNodes; }

private:
    bool define(uint32_t length, uint32_t code, uint8_t symbol);
    std::vector<Node> FNodes;
};

/// The bit-by-bit MCU reader. Positions are those of the reading (the source's hidden range
/// left out), byte x 8 + bit offset.
class ReferenceMcuReader : public ContentRecognition::Jpeg::JpegMcuReader
{
public:
    ReferenceMcuReader(JpegByteSource& source, const JpegScanParameters& parameters);

    void setBitPosition(uint64_t bitPosition) override;
    uint64_t bitPosition() const override { return FByte * 8 + FOffset; }
    void alignToByte() override;
    bool decodeMcu(uint64_t index, bool& markerFailed, std::array<int32_t, 4>& dc) override;

private:
    /// What the reading holds at a byte position.
    struct Value
    {
        bool FData = false;
        uint8_t FByte = 0;    // data: its value (FF for a stuffed FF 00)
        uint32_t FSpan = 0;   // data: 1, or 2 for FF 00; marker: its FF bytes and the code
        uint8_t FMarker = 0;  // a marker's code; 0 for an invalid value or an unreadable byte
    };
    Value valueAt(uint64_t position);
    bool readBit(uint32_t& bit);
    /// n bits, all or none.
    bool skipBits(uint32_t n);
    bool decodeSymbol(const HuffmanTree& tree, uint8_t& symbol);
    /// value: the component's DC value, updated; the block fails when it leaves +-limit.
    bool decodeBlock(const HuffmanTree& dc, const HuffmanTree& ac, int32_t& value, int32_t limit);
    /// n bits (n <= 16) as a number, first bit highest; false (position kept) when missing.
    bool readBits(uint32_t n, uint32_t& value);
    bool takeRestartMarker(uint8_t code);

    struct Component
    {
        uint32_t FBlocks = 1;
        const HuffmanTree* FDc = nullptr;
        const HuffmanTree* FAc = nullptr;
        int32_t FDcLimit = 2047;
    };

    JpegByteSource& FSource;
    uint32_t FRestartInterval;
    std::vector<Component> FComponents;
    std::map<const JpegHuffmanTable*, std::unique_ptr<HuffmanTree>> FTrees;
    uint64_t FByte = 0;
    uint32_t FOffset = 0;
    // The value last classified, and the hidden range it was classified under.
    uint64_t FValueAt = ~uint64_t(0);
    uint64_t FValueHideAt = 0;
    uint64_t FValueHideLength = 0;
    Value FValue;
};

/// What side-by-side readings found: the first difference (empty while none) and the MCUs
/// compared.
struct LockstepReport
{
    std::string FMismatch;
    uint64_t FMcus = 0;
};

/// Runs the decoder's own reading and the reference side by side over one source: every
/// position, result and restart-marker failure is compared, the first difference kept. The
/// reference's answers are returned.
class LockstepMcuReader : public ContentRecognition::Jpeg::JpegMcuReader
{
public:
    LockstepMcuReader(JpegByteSource& source, const JpegScanParameters& parameters,
                      LockstepReport& report);

    void setBitPosition(uint64_t bitPosition) override;
    uint64_t bitPosition() const override;
    void alignToByte() override;
    bool decodeMcu(uint64_t index, bool& markerFailed, std::array<int32_t, 4>& dc) override;

private:
    void compare(const char* what, uint64_t fast, uint64_t reference) const;

    ContentRecognition::Jpeg::JpegScanDecoder FFastDecoder;
    ContentRecognition::Jpeg::JpegBitReader FFast;
    ReferenceMcuReader FReference;
    LockstepReport& FReport;
};

/// How an assembly reads its scans.
enum class Reading
{
    Fast,       ///< the decoder's own
    Reference,  ///< bit by bit
    Lockstep,   ///< both, compared (the reference's answers taken)
};

/// What one assembly gave: whether it succeeded, the layout's data extents and why it failed.
struct AssemblyResult
{
    bool FAssembled = false;
    std::vector<std::pair<uint64_t, uint64_t>> FExtents;
    uint32_t FImages = 0;
    std::string FFailure;
    bool operator==(const AssemblyResult&) const = default;
};

/// The JPEG assembler over the view (with a trial budget of its own when budgeted); with
/// Lockstep, report (when given) gets what the two readings' comparison found.
AssemblyResult assemble(Utils::DataView& view, uint32_t unit, uint64_t maxSpan, Reading reading,
                        LockstepReport* report = nullptr, bool budgeted = false);

}  // namespace KxJpegReference
