#pragma once
// Decoding of a baseline JPEG scan to find where its entropy-coded data ends and where it
// breaks. Nothing is reconstructed: every Huffman code must exist in its table, every value
// must fit the 8-bit precision, every block must end at coefficient 63 or with an end-of-block
// code, and restart markers must come exactly where the restart interval puts them, with the
// right number. Where an MCU does not decode, the gap search tries gaps of whole allocation
// units at the unit in which decoding failed, and accepts the first after which the next 200
// MCUs (or the rest of the scan) decode. With restart markers it then tries each unit
// boundary back to the last good marker, nearest the failure first. All the decoding of one
// scan, trials included, is bounded by a few plain decodes of it (DecodesPerScan).
//
// Positions are offsets in the data view the decoder reads (the candidate's view); bit
// positions are byte position x 8 + bit offset.

#include "ContentRecognition/FileLayoutSectionGap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Utils
{
class DataView;
}

namespace ContentRecognition::Jpeg
{

/// A number in upper-case hexadecimal, for log lines.
std::string hex(uint64_t value);
/// The name of a marker code: SOF0, DHT, RST3, APP1, ..., "UNDEFINED(02)" for codes without one.
std::string markerName(uint8_t code);

/// A Huffman table of one DHT definition: codes up to 9 bits through one look-up, longer
/// ones through the canonical per-length bounds. The look-up also gives, for the table's class,
/// the bits the code takes with its value's and how far an AC code moves in the block.
class JpegHuffmanTable
{
public:
    static constexpr int FastBits = 9;
    /// The step of the end-of-block code: past any block.
    static constexpr uint8_t EndOfBlock = 64;
    /// The bits of an entry the look-up cannot settle (a longer code, none, or a symbol that
    /// fails the block): more than any buffer holds.
    static constexpr uint8_t Unsettled = 0xFF;

    enum class Class
    {
        Dc,
        Ac,
    };

    /// What the top FastBits bits of the stream give.
    struct Entry
    {
        uint8_t FLength = 0;       ///< the code's length; 0 for a longer code or none
        uint8_t FSymbol = 0;
        uint8_t FBits = Unsettled; ///< code and value bits; Unsettled: not a baseline code of the class
        uint8_t FStep = 0;         ///< AC: coefficients covered (run + 1, 16 for F0); EndOfBlock
    };

    /// From the 16 code counts and their symbols; false when the counts overflow the code space
    /// or more than 256 symbols are given. A DC symbol is the size of a difference of at most 11
    /// bits; an AC symbol a run and a size of at most 10 bits, 00 the end of the block, F0 16 zeros.
    bool build(const uint8_t* counts, const uint8_t* symbols, uint32_t symbolCount,
               Class tableClass = Class::Ac);
    const Entry& entry(uint64_t buffer) const { return FFast[buffer >> (64 - FastBits)]; }
    bool empty() const { return FSymbols.empty(); }

    /// The symbol of the code at the top of the 16 bits given (MSB first) and its length;
    /// length 0 when no code matches.
    void decode(uint32_t bits16, uint8_t& symbol, uint8_t& length) const;

    /// The definition the table was built from: code counts by length 1..16 and the symbols.
    const std::array<uint8_t, 16>& counts() const { return FCounts; }
    const std::vector<uint8_t>& symbols() const { return FSymbols; }

    /// The fewest bits a block's DC difference can take with this table (code and value).
    uint32_t leastDcBits() const { return FLeastDcBits; }
    /// The fewest bits a block's AC coefficients can take with this table: an end-of-block
    /// code, or at least 4 codes with their values, as one code covers at most 16 coefficients.
    uint32_t leastAcBits() const { return FLeastAcBits; }

private:
    void noteLeastBits(const uint8_t* counts, const uint8_t* symbols);

    std::array<Entry, 1u << FastBits> FFast{};
    // Canonical decoding by length (1..16): the largest code of each length (-1 for none) and
    // the index of its first symbol less its first code.
    std::array<int32_t, 18> FMaxCode{};
    std::array<int32_t, 17> FValOffset{};
    std::vector<uint8_t> FSymbols;
    std::array<uint8_t, 16> FCounts{};
    uint32_t FLeastDcBits = 0;
    uint32_t FLeastAcBits = 0;
};

/// Reads a view byte by byte through a window of one segment; optionally leaves out one range
/// [hideAt, hideAt + hideLength): positions from hideAt on read the bytes hideLength further.
class JpegByteSource
{
public:
    explicit JpegByteSource(Utils::DataView& view);
    /// False when the byte cannot be read (outside the view or a failed read).
    bool byteAt(uint64_t position, uint8_t& out);
    /// Trace lines of reads that find no data while a range is left out.
    void setVerbose(bool verbose) { FVerbose = verbose; }
    void hide(uint64_t at, uint64_t length) { FHideAt = at, FHideLength = length; }
    uint64_t hideAt() const { return FHideAt; }
    uint64_t hideLength() const { return FHideLength; }
    /// A position of the reading (hidden range left out) as a view position.
    uint64_t toSource(uint64_t position) const
    {
        return FHideLength != 0 && position >= FHideAt ? position + FHideLength : position;
    }
    uint64_t size() const { return FSize; }
    /// Whether the bit reader would stop within the length bytes of the reading from position
    /// on: at an FF not followed by 00 (a marker or a fill run) or at a byte it cannot read.
    bool stopWithin(uint64_t position, uint64_t length);
    /// The length bytes of the reading from position on into bytes; false when one of them
    /// cannot be read.
    bool copy(uint64_t position, uint64_t length, std::vector<uint8_t>& bytes);
    /// Whether the reading from position on holds bytes (all of them readable).
    bool matches(uint64_t position, const std::vector<uint8_t>& bytes);
    /// The bytes from position on that the current window (or the kept bytes) holds, up to the
    /// hidden range: a pointer and their count (0 when neither holds the position).
    const uint8_t* windowAt(uint64_t position, uint64_t& count) const
    {
        count = 0;
        const uint64_t source = toSource(position);
        const uint8_t* bytes = nullptr;
        if (FWindow != nullptr && source >= FWindowBegin && source < FWindowEnd) {
            count = FWindowEnd - source;
            bytes = FWindow + (source - FWindowBegin);
        } else if (source >= FKeptBegin && source - FKeptBegin < FKept.size()) {
            count = FKept.size() - (source - FKeptBegin);
            bytes = FKept.data() + (source - FKeptBegin);
        }
        if (bytes == nullptr || source < position)
            return count = 0, nullptr;
        if (FHideLength != 0 && position < FHideAt)
            count = std::min(count, FHideAt - position);
        return bytes;
    }
    /// Keeps a copy of the view's bytes [begin, end) (at most 64 KiB), read from there while the
    /// window lies elsewhere: gap trials read the bytes before the gap and those behind it in
    /// turn, which would otherwise reload the window twice per trial.
    void keep(uint64_t begin, uint64_t end);

private:
    /// A byte that cannot be read: false, with a trace line while a range is left out.
    bool noData(uint64_t position) const;
    /// Calls each(bytes, count) over the window pieces of [position, position + length) while
    /// it returns true; false when a byte cannot be read or each stopped.
    template <class Each>
    bool forPieces(uint64_t position, uint64_t length, Each each);

    Utils::DataView& FView;
    uint64_t FSize;
    const uint8_t* FWindow = nullptr;
    uint64_t FWindowBegin = 0;
    uint64_t FWindowEnd = 0;
    uint64_t FHideAt = 0;
    uint64_t FHideLength = 0;
    std::vector<uint8_t> FKept;
    uint64_t FKeptBegin = 0;
    bool FVerbose = false;
};

/// The entropy-coded bit stream: a 64-bit buffer filled byte by byte, stuffed FF 00 read as FF,
/// loading stops at a marker (or a byte that cannot be read).
class JpegBitReader
{
public:
    /// Over 256 FF bytes in a row read as an invalid value (erased flash is all FF).
    static constexpr uint32_t MaximumFill = 256;

    /// Why the last block or restart marker failed (set only on failure).
    enum class EFailure : uint8_t
    {
        None,
        NoCode,        ///< no code of the table matches the bits
        BadSymbol,     ///< a symbol no baseline block may have
        OutOfBits,     ///< the bits ran out: a marker, a fill run too long or an unreadable byte
        PastBlockEnd,  ///< an AC code passes coefficient 63
        DcRange,       ///< the DC value leaves what the quantizer allows
        NoMarker,      ///< the restart marker due is not there
    };

    explicit JpegBitReader(JpegByteSource& source) : FSource(source) {}

    /// Restarts at a bit position of the reading.
    void setBitPosition(uint64_t bitPosition);
    /// The position of the next unread bit.
    uint64_t bitPosition() const;
    /// One Huffman code; false when no code of the table matches the bits available.
    bool decodeSymbol(const JpegHuffmanTable& table, uint8_t& symbol);
    /// Skips n bits (n <= 16); false when fewer are available.
    bool skip(uint32_t n);
    /// One block of a baseline scan: the DC code and value, AC codes and values up to the end of
    /// block or coefficient 63 (see JpegScanDecoder). A failure leaves the reading after the last
    /// code decoded.
    /// dcValue: the component's DC value, updated; the block fails when it leaves +-dcLimit.
    bool decodeBlock(const JpegHuffmanTable& dc, const JpegHuffmanTable& ac, int32_t& dcValue,
                     int32_t dcLimit);
    /// A value of size bits as coded (T.81 F.2.2.1).
    static int32_t extend(uint32_t bits, uint32_t size);
    /// Drops the bits up to the next byte boundary, which must all be 1 (the encoder's padding);
    /// when the next value there is the marker code, consumes it and returns true.
    bool alignAndTakeMarker(uint8_t code);
    /// Drops the bits up to the next byte boundary.
    void alignToByte() { dropBits(FBits % 8); }

    EFailure failure() const { return FFailure; }
    /// The AC position the failing block reached (PastBlockEnd).
    uint32_t failedPosition() const { return FFailedPosition; }
    /// The reader stopped at a marker (its code) or at a byte it cannot take (0).
    bool stopped() const { return FStopped; }
    uint8_t stopMarker() const { return FMarker; }

private:
    bool fail(EFailure why)
    {
        FFailure = why;
        return false;
    }

    void fill();
    /// One code of a block the look-up does not settle, exactly; position: the AC coefficient
    /// reached (ignored for DC). 1: the block goes on, 0: it ended, -1: it failed.
    int dcCode(const JpegHuffmanTable& dc, int32_t& value);
    int acCode(const JpegHuffmanTable& ac, uint32_t& position);
    void dropBits(uint32_t n)
    {
        FBits -= n;
        FBuffer = n >= 64 ? 0 : FBuffer << n;
    }

    JpegByteSource& FSource;
    uint64_t FBuffer = 0;  // valid bits at the top
    uint32_t FBits = 0;
    uint64_t FNext = 0;        // the next byte to load
    uint64_t FStuffed = 0;     // one bit per loaded byte, the latest lowest: read from FF 00
    bool FStopped = false;     // a marker, a fill run too long or an unreadable byte
    uint64_t FStopPosition = 0;
    uint8_t FMarker = 0;       // the code of the marker at FStopPosition, 0 for none
    EFailure FFailure = EFailure::None;
    uint32_t FFailedPosition = 0;
};

/// The frame and scan as far as the decoder needs them.
struct JpegScanComponent
{
    uint32_t FHorizontal = 1;
    uint32_t FVertical = 1;
    const JpegHuffmanTable* FDc = nullptr;
    const JpegHuffmanTable* FAc = nullptr;
    /// The largest DC value (either sign) the component's quantizer allows.
    int32_t FDcLimit = 2047;
};

struct JpegScanParameters
{
    std::vector<JpegScanComponent> FComponents;
    /// Blocks of every component in one MCU (1 for a one-component scan).
    uint64_t FMcuCount = 0;
    /// MCUs in one row of the image, for log lines.
    uint64_t FMcusPerRow = 0;
    uint32_t FRestartInterval = 0;
    /// The allocation unit: gaps start on and last multiples of it.
    uint32_t FUnit = 4096;
    /// Gaps tried stay below this (0: no gap search).
    uint64_t FMaxGap = 0;
    /// Trace lines of the gap search.
    bool FVerbose = false;
};

/// Counts gap-search trials over a whole scan of the device, so hostile data costs time linear
/// in its size.
struct JpegTrialBudget
{
    uint64_t FUsed = 0;
    /// Added to the positions taken: the candidate's offset in the scanned view.
    uint64_t FBase = 0;
    bool take(uint64_t position, uint32_t unit)
    {
        const uint64_t limit = 65536 + 64 * ((FBase + position) / (unit ? unit : 1));
        if (FUsed >= limit)
            return false;
        ++FUsed;
        return true;
    }
};

/// Reads the MCUs of a scan for the decoder in place of its own reading (the tests' bit-by-bit
/// reference decoder is one): bit positions of the reading (hidden range left out) and one MCU
/// at a time. A failing MCU leaves the reading after the last code it decoded (a code whose
/// value bits are missing counts as decoded), or, at a wrong or missing restart marker, after
/// the padding 1-bits before it.
class JpegMcuReader
{
public:
    virtual ~JpegMcuReader() = default;
    virtual void setBitPosition(uint64_t bitPosition) = 0;
    virtual uint64_t bitPosition() const = 0;
    virtual void alignToByte() = 0;
    /// One MCU; index is its number (restart check). markerFailed: it failed at the restart
    /// marker before it. dc: the DC value of each scan component, updated (0 at a restart
    /// marker); a block whose DC value leaves its component's FDcLimit fails.
    virtual bool decodeMcu(uint64_t index, bool& markerFailed, std::array<int32_t, 4>& dc) = 0;
};

class JpegScanDecoder
{
public:
    /// Trials the gap searches of one scan may run together.
    static constexpr uint32_t MaximumTrials = 65536;
    /// Going back to an accepted gap whose continuation failed happens only while the scan's
    /// trials stay below this: a photo that cannot be rebuilt should not cost the full budget
    /// again for every gap it passed.
    static constexpr uint32_t MaximumTrialsBack = 4096;
    /// Accepted gaps kept for going back, and the most MCU starts one may copy.
    static constexpr size_t MaximumChoices = 16;
    static constexpr size_t MaximumChoiceStarts = 4096;
    /// Bytes a reader may have looked at past its bit position: its buffer with stuffed bytes
    /// and a run of fill bytes before a marker.
    static constexpr uint64_t LookAhead = JpegBitReader::MaximumFill + 64;
    /// A failed trial's bytes behind the gap are kept up to this many to skip repeats.
    static constexpr uint64_t MaximumRepeatBytes = uint64_t(1) << 20;
    /// MCUs a trial must decode after the failing one (and the failing one).
    static constexpr uint32_t TrialMcus = 200;
    /// The MCUs one scan may decode in all, gap trials and decoding behind accepted gaps
    /// included: this many plain decodes of it and the allowance (small photos' searches take
    /// several times their size). A damaged large photo costs a few decodes, not thousands of
    /// trials over its compact data.
    static constexpr uint64_t DecodesPerScan = 4;
    static constexpr uint64_t DecodeAllowance = uint64_t(1) << 17;

    JpegScanDecoder(JpegByteSource& source, const JpegScanParameters& parameters,
                    JpegTrialBudget* budget = nullptr);

    /// Decodes the scan from the byte position; true with the end (first byte after the
    /// entropy-coded data) and the gaps found, in ascending order.
    bool decode(uint64_t begin, uint64_t& end, std::vector<FileLayoutSectionGap>& gaps);
    /// The same, reading the MCUs with another reader over the decoder's source.
    bool decode(JpegMcuReader& reader, uint64_t begin, uint64_t& end,
                std::vector<FileLayoutSectionGap>& gaps);

    /// One MCU at the reader's position; index is the MCU's number (restart check), dc the
    /// DC value of each scan component before it (updated).
    bool decodeMcu(JpegBitReader& reader, uint64_t index, std::array<int32_t, 4>& dc);
    /// The last MCU that failed did so at its restart marker.
    bool failedAtMarker() const { return FMarkerFailed; }
    /// The MCU at which a failed decode gave up (where the first break it could not bridge, or
    /// the first break without a gap search, lies).
    uint64_t failedMcu() const { return FFailedMcu; }
    /// The MCUs the last decode took, gap trials included.
    uint64_t decodedMcus() const { return FDecoded; }

private:
    /// One gap search: the MCU its trials must reach, the trials run, and the last good
    /// restart MCU as it stood when the search began.
    struct Search
    {
        uint64_t FStop = 0;
        uint64_t FRestartIndex = 0;
    };
    /// Where a search goes on: the gap start (in the search's order) and the gap length.
    struct Resume
    {
        uint64_t FStart = 0;
        uint64_t FLength = 0;
    };
    /// Where an MCU begins (source bit position) and the DC values of the scan's components
    /// before it.
    struct McuStart
    {
        uint64_t FIndex = 0;
        uint64_t FBit = 0;
        std::array<int32_t, 4> FDc{};
    };
    /// An accepted gap and the decoder's state when its search began.
    struct Choice
    {
        uint64_t FIndex = 0;
        uint64_t FFailure = 0;  // the bit position where the MCU failed
        std::deque<McuStart> FStarts;
        uint64_t FRestartIndex = 0;
        uint64_t FLastGapEnd = 0;
        bool FMarkerFailed = false;
        Resume FNext;  // the trial after the accepted one
    };

    bool decodeMcu(JpegBitReader& reader, uint64_t index) { return decodeMcu(reader, index, FDc); }
    /// The trace lines of an MCU that failed, by why the reader stopped (verbose only); false.
    bool logFailure(const JpegBitReader& reader);
    bool decodeMcu(JpegMcuReader& reader, uint64_t index)
    {
        return reader.decodeMcu(index, FMarkerFailed, FDc);
    }
    // Reader: JpegBitReader (the decoder's own) or JpegMcuReader.
    template <class Reader>
    bool decodeWith(Reader& reader, uint64_t begin, uint64_t& end,
                    std::vector<FileLayoutSectionGap>& gaps);
    /// A gap search from resume on; true with the gap, index set to the MCU the reader stands
    /// at, and resume set to the trial after the accepted one.
    template <class Reader>
    bool searchGap(Reader& reader, uint64_t& index, FileLayoutSectionGap& gap, Resume& resume);
    /// Trials of gaps of shortest, shortest + 1 unit, ... at gapStart, decoding from the last
    /// MCU that begins before it; true with the gap and index set to the MCU the reader
    /// stands at.
    template <class Reader>
    bool tryGapsAt(Reader& reader, uint64_t gapStart, uint64_t shortest, Search& search,
                   uint64_t& index, FileLayoutSectionGap& found);
    /// A marker (after fill bytes) begins at the byte position.
    bool endsAtMarker(uint64_t end);
    void recordStart(uint64_t index, uint64_t sourceBitPosition);
    /// After the MCU decoded: an MCU where a restart interval begins becomes the last good one.
    void noteDecoded(uint64_t index);

    JpegByteSource& FSource;
    const JpegScanParameters& FParameters;
    JpegTrialBudget* FBudget;
    /// The fewest bits one MCU can take with the scan's tables.
    uint64_t FLeastMcuBits = 0;
    // MCU starts (index, source bit position) from the last MCU that begins before the unit
    // of the latest one, and with restart markers from the last good restart MCU on: all a gap
    // search reads back. At most one restart interval (65535 MCUs), never sized from the frame.
    std::deque<McuStart> FStarts;
    /// The MCU after the last restart marker that decoded (0: the scan's first).
    uint64_t FRestartIndex = 0;
    /// The end of the last gap found (the scan data's start before any).
    uint64_t FLastGapEnd = 0;
    /// The last MCU that failed did so at its restart marker.
    bool FMarkerFailed = false;
    /// The DC value of each scan component (reset at every restart marker).
    std::array<int32_t, 4> FDc{};
    /// Trials run for this scan, gaps given up on included.
    uint32_t FTrials = 0;
    uint64_t FFailedMcu = 0;
    /// MCUs decoded in this scan, and the most it may take (DecodesPerScan).
    uint64_t FDecoded = 0;
    uint64_t FDecodeLimit = 0;
};

}  // namespace ContentRecognition::Jpeg
