/*
 * Reads JPEG entropy-coded data one bit at a time and runs whole assemblies with that reading, the
 * fast one, or both in step. The trees built from the Huffman tables drive the block decoding,
 * which takes its bits through one classified byte value at a time, so stuffing, markers and
 * unreadable bytes are handled in a single place. The lockstep reader passes each call to both
 * readers and keeps the first disagreement. Positions count bits in the source's reading, and both
 * readers must be moved together for their comparison to mean anything.
 */
#include "JpegReferenceDecoder.h"

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/Jpeg/JpegAssembler.h"
#include "Utils/DataView.h"
#include "Utils/ExtentSet.h"

namespace KxJpegReference
{

// Follows the code from its highest bit down, adding nodes as needed. It fails when the path
// crosses a finished code or ends on a node already in use.
bool HuffmanTree::define(uint32_t length, uint32_t code, uint8_t symbol)
{
    uint32_t node = 0;
    for (uint32_t i = length; i-- > 0;) {
        if (FNodes[node].FSymbol >= 0)
            return false;  // a shorter code is a prefix of this one
        const uint32_t bit = (code >> i) & 1;
        if (FNodes[node].FChild[bit] == 0) {
            // The root is node 0 and nobody's child, so 0 can stand for a missing child. Nodes are
            // linked by index because emplace_back may move the whole vector.
            FNodes[node].FChild[bit] = static_cast<int32_t>(FNodes.size());
            FNodes.emplace_back();
        }
        node = static_cast<uint32_t>(FNodes[node].FChild[bit]);
    }
    // A symbol here means the same code was defined twice; a child means this code is a prefix of
    // a longer one.
    if (FNodes[node].FSymbol >= 0 || FNodes[node].FChild[0] != 0 || FNodes[node].FChild[1] != 0)
        return false;
    FNodes[node].FSymbol = symbol;
    return true;
}

// Codes count up within a length and are doubled on moving to the next. One code of length 2 and
// two of length 3 give 00, then 010 and 011. A table without codes fails, as does one whose counts
// and symbol number differ.
bool HuffmanTree::build(const uint8_t* counts, const uint8_t* symbols, uint32_t symbolCount)
{
    FNodes.assign(1, Node{});
    uint32_t code = 0;
    uint32_t k = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < counts[length - 1]; ++i, ++code, ++k) {
            // A set bit above the length means the counts ask for more codes than fit: a third
            // code of length 1 would be 2, and 2 >> 1 is 1.
            if (k >= symbolCount || (code >> length) != 0 || !define(length, code, symbols[k]))
                return false;
        }
        code <<= 1;
    }
    return k != 0 && k == symbolCount;
}

// Needs a built tree, since the walk starts at the root. When no code matches, symbol is left as
// it was and only the zero length tells.
void HuffmanTree::decode(uint32_t bits16, uint8_t& symbol, uint8_t& length) const
{
    length = 0;
    uint32_t node = 0;
    for (uint32_t used = 1; used <= 16; ++used) {
        node = static_cast<uint32_t>(FNodes[node].FChild[(bits16 >> (16 - used)) & 1]);
        if (node == 0)
            return;
        if (FNodes[node].FSymbol >= 0) {
            symbol = static_cast<uint8_t>(FNodes[node].FSymbol);
            length = static_cast<uint8_t>(used);
            return;
        }
    }
}

ReferenceMcuReader::ReferenceMcuReader(JpegByteSource& source, const JpegScanParameters& parameters)
    : FSource(source), FRestartInterval(parameters.FRestartInterval)
{
    // Components that share a table share its tree. The tree is held by pointer, so the addresses
    // given to the components stay valid while the map grows.
    const auto tree = [&](const JpegHuffmanTable* table) {
        std::unique_ptr<HuffmanTree>& made = FTrees[table];
        if (!made) {
            made = std::make_unique<HuffmanTree>();
            made->build(*table);
        }
        return made.get();
    };
    for (const auto& component : parameters.FComponents)
        FComponents.push_back(Component{component.FHorizontal * component.FVertical,
                                        tree(component.FDc), tree(component.FAc), component.FDcLimit});
}

// The last value is kept because eight bit reads in a row usually ask for the same byte. The
// hidden range is part of the key: when it changes, the same position can stand for another byte
// of the source.
ReferenceMcuReader::Value ReferenceMcuReader::valueAt(uint64_t position)
{
    if (position == FValueAt && FSource.hideAt() == FValueHideAt &&
        FSource.hideLength() == FValueHideLength)
        return FValue;
    Value value;
    uint8_t byte = 0;
    if (FSource.byteAt(position, byte)) {
        if (byte != 0xFF) {
            value = Value{true, byte, 1, 0};
        } else {
            // A run of FF bytes: over 256 is erased flash, not fill. After the run a 00 stuffs a
            // single FF, any other byte is a marker's code; an unreadable byte ends the data.
            uint32_t run = 0;
            while (run <= 256 && FSource.byteAt(position + run, byte) && byte == 0xFF)
                ++run;
            // The byte is read again to tell apart the ways the loop ends: a run too long, an
            // unreadable byte, or a byte other than FF. FF FF D9 gives marker D9 with span 3,
            // while FF FF 00 stays an invalid value.
            const bool after = run <= 256 && FSource.byteAt(position + run, byte);
            if (after && byte == 0 && run == 1)
                value = Value{true, 0xFF, 2, 0};
            else if (after && byte != 0)
                value = Value{false, 0, run + 1, byte};
        }
    }
    FValueAt = position;
    FValueHideAt = FSource.hideAt();
    FValueHideLength = FSource.hideLength();
    FValue = value;
    return value;
}

void ReferenceMcuReader::setBitPosition(uint64_t bitPosition)
{
    FByte = bitPosition / 8;
    // A bit inside a byte that is not data stands at the byte's start.
    FOffset = valueAt(FByte).FData ? static_cast<uint32_t>(bitPosition % 8) : 0;
}

bool ReferenceMcuReader::readBit(uint32_t& bit)
{
    const Value value = valueAt(FByte);
    if (!value.FData)
        return false;
    bit = (value.FByte >> (7 - FOffset)) & 1;
    if (++FOffset == 8) {
        FOffset = 0;
        // The span carries the position over the stuffed 00, so a data FF moves it by two bytes.
        FByte += value.FSpan;
    }
    return true;
}

void ReferenceMcuReader::alignToByte()
{
    if (FOffset != 0) {
        FByte += valueAt(FByte).FSpan;
        FOffset = 0;
    }
}

// Goes bit by bit instead of adding n, since the bits may run across a stuffed 00 or into a
// marker.
bool ReferenceMcuReader::skipBits(uint32_t n)
{
    const uint64_t at = bitPosition();
    uint32_t bit = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!readBit(bit)) {
            FByte = at / 8;
            FOffset = static_cast<uint32_t>(at % 8);
            return false;
        }
    }
    return true;
}

// Takes only the bits the code needs, so a short code right before a marker still decodes. Without
// a match the position returns to the code's first bit.
bool ReferenceMcuReader::decodeSymbol(const HuffmanTree& tree, uint8_t& symbol)
{
    const uint64_t at = bitPosition();
    const std::vector<HuffmanTree::Node>& nodes = tree.nodes();
    uint32_t node = 0;
    uint32_t bit = 0;
    while (readBit(bit)) {
        node = static_cast<uint32_t>(nodes[node].FChild[bit]);
        if (node == 0)
            break;
        if (nodes[node].FSymbol >= 0) {
            symbol = static_cast<uint8_t>(nodes[node].FSymbol);
            return true;
        }
    }
    FByte = at / 8;
    FOffset = static_cast<uint32_t>(at % 8);
    return false;
}

// Zero bits give the value 0 and succeed even at the end of the data, which a difference of size 0
// relies on.
bool ReferenceMcuReader::readBits(uint32_t n, uint32_t& value)
{
    const uint64_t at = bitPosition();
    value = 0;
    uint32_t bit = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!readBit(bit)) {
            FByte = at / 8;
            FOffset = static_cast<uint32_t>(at % 8);
            return false;
        }
        value = (value << 1) | bit;
    }
    return true;
}

bool ReferenceMcuReader::decodeBlock(const HuffmanTree& dc, const HuffmanTree& ac, int32_t& value,
                                     int32_t limit)
{
    // DC: the size of the difference (at most 11 bits at precision 8), then its bits; the
    // value (predictor plus difference) must stay within the limit.
    uint8_t symbol = 0;
    uint32_t bits = 0;
    if (!decodeSymbol(dc, symbol) || symbol > 11 || !readBits(symbol, bits))
        return false;
    // A leading 1 bit means a positive difference, a leading 0 a negative one. With size 3, bits
    // 101 add 5 and bits 010 add 2 - 7 = -5.
    if (symbol != 0)
        value += bits >> (symbol - 1) ? int32_t(bits) : int32_t(bits) - int32_t((1u << symbol) - 1);
    if (value > limit || value < -limit)
        return false;
    // AC, coefficients 1..63: run/size codes; 00 ends the block, F0 is 16 zeros, any other
    // size 0 belongs to progressive scans; sizes above 10 do not fit precision 8. A run that
    // reaches coefficient 63 ends the block; one past it is no block.
    for (uint32_t k = 1; k <= 63;) {
        if (!decodeSymbol(ac, symbol))
            return false;
        const uint32_t run = symbol >> 4;
        const uint32_t size = symbol & 15;
        if (symbol == 0)
            return true;
        if (size > 10 || (size == 0 && run != 15))
            return false;
        // At k = 1, F0 gives last = 16 and goes on at 17. At k = 48 it ends the block exactly at
        // 63; at 49 it would reach 64 and fails. The coefficient bits are skipped because only DC
        // values are handed out.
        const uint32_t last = k + run;  // the coefficient coded (the 16th zero for F0)
        if (last > 63 || !skipBits(size))
            return false;
        k = last + 1;
    }
    return true;
}

bool ReferenceMcuReader::takeRestartMarker(uint8_t code)
{
    // The bits up to the byte boundary are the encoder's padding, all 1s.
    const uint64_t at = bitPosition();
    // Starts as 1 so that a position already on a byte boundary, where the loop reads nothing,
    // passes the padding test.
    uint32_t bit = 1;
    while (FOffset != 0 && readBit(bit) && bit == 1) {
    }
    if (bit == 0) {
        FByte = at / 8;
        FOffset = static_cast<uint32_t>(at % 8);
        return false;
    }
    const Value value = valueAt(FByte);
    // On a wrong or absent marker the position stays after the padding; only a 0 among the padding
    // bits puts it back.
    if (value.FData || value.FMarker != code)
        return false;
    FByte += value.FSpan;
    return true;
}

bool ReferenceMcuReader::decodeMcu(uint64_t index, bool& markerFailed, std::array<int32_t, 4>& dc)
{
    markerFailed = false;
    if (FRestartInterval != 0 && index != 0 && index % FRestartInterval == 0) {
        // The marker numbers run D0 to D7 and wrap. With an interval of 4, MCU 4 expects D0, MCU
        // 32 expects D7 and MCU 36 expects D0 again.
        const uint8_t expected = static_cast<uint8_t>(0xD0 + (index / FRestartInterval - 1) % 8);
        if (!takeRestartMarker(expected)) {
            markerFailed = true;
            return false;
        }
    }
    // Predictors restart at zero with each interval, the first included. Without an interval the
    // caller's values are used as they come, also for MCU 0.
    if (FRestartInterval != 0 && index % FRestartInterval == 0)
        dc.fill(0);
    // Blocks come component by component, each chaining its DC value from the previous block: 2x2
    // sampling gives four blocks in a row. A failure midway leaves dc partly updated.
    for (size_t c = 0; c < FComponents.size(); ++c) {
        const Component& component = FComponents[c];
        for (uint32_t block = 0; block < component.FBlocks; ++block) {
            if (!decodeBlock(*component.FDc, *component.FAc, dc[c], component.FDcLimit))
                return false;
        }
    }
    return true;
}

LockstepMcuReader::LockstepMcuReader(JpegByteSource& source, const JpegScanParameters& parameters,
                                     LockstepReport& report)
    : FFastDecoder(source, parameters), FFast(source), FReference(source, parameters), FReport(report)
{
}

// Keeps the first difference only, as later ones may just follow from it. It can be const because
// the report is held by reference.
void LockstepMcuReader::compare(const char* what, uint64_t fast, uint64_t reference) const
{
    if (fast != reference && FReport.FMismatch.empty())
        FReport.FMismatch = std::string(what) + ": fast " + std::to_string(fast) + ", reference " +
                            std::to_string(reference) + " (MCU call " + std::to_string(FReport.FMcus) + ")";
}

void LockstepMcuReader::setBitPosition(uint64_t bitPosition)
{
    FFast.setBitPosition(bitPosition);
    FReference.setBitPosition(bitPosition);
    compare("position after setBitPosition", FFast.bitPosition(), FReference.bitPosition());
}

uint64_t LockstepMcuReader::bitPosition() const
{
    compare("bit position", FFast.bitPosition(), FReference.bitPosition());
    return FReference.bitPosition();
}

void LockstepMcuReader::alignToByte()
{
    FFast.alignToByte();
    FReference.alignToByte();
    compare("position after alignToByte", FFast.bitPosition(), FReference.bitPosition());
}

bool LockstepMcuReader::decodeMcu(uint64_t index, bool& markerFailed, std::array<int32_t, 4>& dc)
{
    // Both readings must start from the same predictors, so the copy is taken before the reference
    // changes dc.
    std::array<int32_t, 4> fastDc = dc;
    const bool fast = FFastDecoder.decodeMcu(FFast, index, fastDc);
    const bool reference = FReference.decodeMcu(index, markerFailed, dc);
    compare("MCU decoded", fast, reference);
    // The values are widened with their sign and compared as unsigned, so in a mismatch text -1
    // shows as 18446744073709551615.
    for (size_t c = 0; c < dc.size(); ++c)
        compare("DC value", uint64_t(int64_t(fastDc[c])), uint64_t(int64_t(dc[c])));
    if (!reference)
        compare("failed at the restart marker", FFastDecoder.failedAtMarker(), markerFailed);
    // Checked after failures too: both readings must also stop at the same bit.
    compare("position after the MCU", FFast.bitPosition(), FReference.bitPosition());
    // Counted after the comparisons, so the call number in a mismatch starts at 0.
    ++FReport.FMcus;
    return reference;
}

AssemblyResult assemble(Utils::DataView& view, uint32_t unit, uint64_t maxSpan, Reading reading,
                        LockstepReport* report, bool budgeted)
{
    using namespace ContentRecognition::Jpeg;
    // Declared before the assembler, which is given its address, so that it outlives it.
    JpegTrialBudget budget;
    JpegAssembler assembler(view, unit, maxSpan, budgeted ? &budget : nullptr);
    // Takes the comparison's result when the caller passed no report, so the lockstep reader has
    // one to write to in either case.
    LockstepReport ignored;
    LockstepReport& compared = report != nullptr ? *report : ignored;
    if (reading == Reading::Reference)
        assembler.setMcuReaderFactory([](JpegByteSource& source, const JpegScanParameters& parameters) {
            return std::make_unique<ReferenceMcuReader>(source, parameters);
        });
    if (reading == Reading::Lockstep)
        assembler.setMcuReaderFactory(
            [&](JpegByteSource& source, const JpegScanParameters& parameters) -> std::unique_ptr<JpegMcuReader> {
                return std::make_unique<LockstepMcuReader>(source, parameters, compared);
            });
    ContentRecognition::FileLayout layout;
    AssemblyResult result;
    result.FAssembled = assembler.assemble(layout);
    result.FFailure = assembler.failure();
    result.FImages = assembler.imageCount();
    // Extents are filled in only on success; the failure text and image count are copied either
    // way.
    if (result.FAssembled) {
        Utils::ExtentSet extents;
        layout.extents(0, extents);
        for (const Utils::Extent& e : extents)
            result.FExtents.emplace_back(e.begin(), e.end());
    }
    return result;
}

}  // namespace KxJpegReference
