/*
 * Tests whether a complete JPEG starts at position 0 of a view and works out which source ranges
 * hold it. assemble calls image for the first picture and for those that follow directly behind
 * it. image goes from marker to marker, has the parse methods fill the frame, table and quantizer
 * members, and hands the scan to a JpegScanDecoder, which reports the end of the data and the gaps
 * it found. Each segment becomes one FileLayoutSection. The members describe the current image, so
 * image resets them first. A failure leaves its reason in FFailure.
 */
#include "ContentRecognition/Jpeg/JpegAssembler.h"

#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ContentRecognition::Jpeg
{

namespace
{

/// The most gap one break may take: 64 MiB and at most 16384 units.
constexpr uint64_t MaximumGap = uint64_t(64) << 20;
// For 512-byte units this limit gives 8 MiB; from 4096-byte units on, the 64 MiB limit is the one
// that holds.
constexpr uint64_t MaximumGapUnits = 16384;

uint32_t be16(const uint8_t* bytes) { return (uint32_t(bytes[0]) << 8) | bytes[1]; }

// In the range C0 to CF, C4 defines Huffman tables, C8 is reserved and CC sets arithmetic
// conditioning, so these three are no frame headers. F7 is the JPEG-LS frame.
bool isFrameMarker(uint8_t code)
{
    return (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) ||
           code == 0xF7;
}

/// Codes that have no length field besides SOI, EOI and SOS: none of them may start a segment.
bool isBareMarker(uint8_t code)
{
    // D0 to D7 are restart markers, which belong inside scan data and not between segments.
    return (code >= 0x02 && code <= 0xBF) || code == 0xC8 || (code >= 0xD0 && code <= 0xD7) ||
           code == 0xFF;
}

// Rounds up, so ceilDiv(17, 8) is 3. The divisor must not be 0; callers pass 8 or products of
// sampling factors that are at least 1.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

/// The log line of a failure: an image that does not end, a data byte or an unreadable byte
/// where a marker belongs, a segment in the wrong place, or one that does not parse.
const char* failureLine(const char* reason)
{
    // Reasons are matched by their full text. A reason reworded at its fail call must be changed
    // here too, or it gets the general line below.
    static const std::pair<const char*, const char*> lines[] = {
        {"Expected EOI marker at end of file", "Failing: Expected EOI marker at end of file"},
        {"Expected marker", "Failing: Expected marker. "},
        {"Could not read segment length", "Failing: Could not read segment length. "},
        {"Expected SOI", "Failing: Could not append segment. "},
        {"Second SOI in an image", "Failing: Could not append segment. "},
        {"EOI before any scan", "Failing: Could not append segment. "},
        {"Second frame header", "Failing: Could not append segment. "},
        {"Second scan", "Failing: Could not append segment. "},
    };
    for (const auto& [known, line] : lines)
        if (std::strcmp(known, reason) == 0)
            return line;
    return "Failing: Could not parse segment. ";
}

/// Two upper-case hexadecimal digits.
std::string byteHex(uint8_t value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

/// A segment as the log lines show it: its marker and where its bytes lie.
struct SegmentDescription
{
    uint8_t FCode;
    // A reference, so a description must not outlive its section; image builds one just for the
    // length of a log statement.
    const FileLayoutSection& FSection;
    void describe(Log::ObjectDescriber& describer) const
    {
        describer.field("MarkerName", markerName(FCode));
        describer.field("Marker", "0x" + byteHex(FCode));
        describer.field("Section", FSection);
    }
};

/// Codes with a length field that no segment class of their own reads.
bool isGenericMarker(uint8_t code)
{
    return code == 0x01 || code == 0xCC || (code >= 0xDC && code <= 0xDF) || (code >= 0xF0 && code <= 0xFE && code != 0xF7);
}

}  // namespace

// A unit of 0 becomes 4096, which keeps the division defined. The span is cut to whole units, so
// 10000 becomes 8192 at 4096. FMaxSpan is computed from FUnit, so FUnit has to be declared before
// it in the class.
JpegAssembler::JpegAssembler(Utils::DataView& view, uint32_t unit, uint64_t maxSpan,
                             JpegTrialBudget* budget)
    : FSource(view), FUnit(unit == 0 ? 4096 : unit), FMaxSpan(maxSpan / FUnit * FUnit),
      FBudget(budget)
{
}

// Returns false so that callers can record the reason and leave in one statement. The logged
// position is that of the segment readMarker last started on.
bool JpegAssembler::fail(const char* reason)
{
    FFailure = reason;
    KX_LOG_THIS(Log::llInfo) << failureLine(reason) << Log::kv("Stream", hex(FAbsolutePosition + FSegment))
                             << Log::kv("Result", FFailure);
    return false;
}

// Counterpart of fail for marker codes; readMarker passes 0xFF when it could not get a code.
bool JpegAssembler::failMarker(uint8_t code)
{
    FFailure = "Invalid marker";
    KX_LOG_THIS(Log::llError) << "Invalid marker " << markerName(code) << "(0x" << byteHex(code) << ")";
    return false;
}

std::string JpegAssembler::stream() const { return hex(FAbsolutePosition + FSegment); }

std::string JpegAssembler::container() const { return hex(FAbsolutePosition + FImageBegin); }

// Joins the sections of consecutive images into one layout. position counts source bytes and
// logical counts file bytes, so they drift apart by the length of the gaps. Failure of the first
// image fails the file, while failure of a later one just ends the file before it. The caller's
// layout is written on success only.
bool JpegAssembler::assemble(FileLayout& layout)
{
    KX_LOG_THIS(Log::llInfo) << "Assembly begin: " << Log::kv("AbsolutePos", hex(FAbsolutePosition));
    FImages = 0;
    FDecodedMcus = 0;
    FMcus = 0;
    bool fragmented = false;
    FileLayout file;
    uint64_t position = 0;
    uint64_t logical = 0;
    for (;;) {
        std::vector<FileLayoutSection> sections;
        // image works on copies, so an image that fails halfway leaves the file's position,
        // logical offset and sections as they were.
        uint64_t next = position;
        uint64_t nextLogical = logical;
        if (!image(next, nextLogical, sections))
            break;
        for (const FileLayoutSection& section : sections) {
            file.appendSection(section);
            fragmented |= !section.gaps().empty();
        }
        ++FImages;
        FFailure.clear();
        position = next;
        logical = nextLogical;
        uint8_t first = 0;
        uint8_t second = 0;
        // A further image counts as part of this file only if its SOI is off the unit grid, since
        // another file could begin on a unit boundary. With 4096-byte units, an image ending at
        // 8192 ends the file, while one ending at 8200 may be followed by another.
        if (position % FUnit == 0 || !FSource.byteAt(position, first) ||
            !FSource.byteAt(position + 1, second) || first != 0xFF || second != 0xD8)
            break;
    }
    if (FImages == 0) {
        KX_LOG_THIS(Log::llInfo) << "Assembly end, failure: " << Log::kv("AbsolutePos", hex(FAbsolutePosition))
                                 << Log::kv("File", FFailure);
        return false;
    }
    KX_LOG_THIS(Log::llInfo) << (fragmented ? "Assembly end, fragmented success: "
                                            : "Assembly end, unfragmented success: ")
                             << Log::kv("AbsolutePos", hex(FAbsolutePosition)) << Log::kv("File", file);
    layout = file;
    return true;
}

// Reads the marker at position and sets next to the byte after its code. Fill bytes are skipped:
// for FF FF D8 the code is D8 and next is position + 3.
bool JpegAssembler::readMarker(uint64_t position, uint8_t& code, uint64_t& next)
{
    // Set before the first read, so the log line of a failure from here on names this segment.
    FSegment = position;
    uint8_t byte = 0;
    if (!FSource.byteAt(position, byte)) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << "Invalid " << Log::kv("Position", hex(position));
        }
        return failMarker(0xFF);
    }
    if (byte != 0xFF)
        return fail("Expected EOI marker at end of file");
    uint32_t run = 0;
    uint64_t at = position;
    do {
        // Allows at most MaximumFill extra FF bytes; without the bound, a long area of FF would be
        // read to its end.
        if (++run > JpegBitReader::MaximumFill + 1 || !FSource.byteAt(++at, byte))
            return failMarker(0xFF);
    } while (byte == 0xFF);
    // FF 00 is how scan data writes a plain FF byte, so no marker starts here.
    if (byte == 0)
        return fail("Expected marker");
    code = byte;
    next = at + 1;
    return true;
}

// The output has the full length even after a failed read, so its content counts only when the
// result is true.
bool JpegAssembler::readBytes(uint64_t position, uint32_t length, std::vector<uint8_t>& out)
{
    out.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        if (!FSource.byteAt(position + i, out[i]))
            return false;
    }
    return true;
}

// Takes size and components from a frame header. Bytes 0 and 1 are the length field, which is why
// the indexes start at 2. FHaveFrame is set last, so a rejected header does not count as one.
bool JpegAssembler::parseFrame(const std::vector<uint8_t>& segment)
{
    // Length, precision, height, width, component count, then 3 bytes per component.
    if (segment.size() < 8 || segment[2] != 8)
        return fail("Unsupported frame precision");
    const uint32_t count = segment[7];
    // The first test made byte 7 readable; this one covers the entries, so 3 components need 17
    // bytes.
    if (count < 1 || count > 4 || segment.size() < 8 + 3 * count)
        return fail("Bad frame header");
    FHeight = be16(&segment[3]);
    FWidth = be16(&segment[5]);
    FComponents.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = &segment[8 + 3 * i];
        // One byte holds both sampling factors: 0x21 means 2 across and 1 down.
        FrameComponent component{entry[0], uint32_t(entry[1] >> 4), uint32_t(entry[1] & 15),
                                 entry[2]};
        if (component.FHorizontal < 1 || component.FHorizontal > 4 || component.FVertical < 1 ||
            component.FVertical > 4)
            return fail("Bad sampling factors");
        // scan looks components up by id, so a repeated id would leave the second entry out of
        // reach.
        if (std::any_of(FComponents.begin(), FComponents.end(),
                        [&](const FrameComponent& c) { return c.FId == component.FId; })) {
            KX_LOG_THIS(Log::llInfo) << "Failing: Already have component. "
                                     << Log::kv("ComponentId", uint32_t(component.FId)) << Log::kv("Stream", stream());
            return fail("Repeated frame component");
        }
        FComponents.push_back(component);
    }
    FHaveFrame = true;
    return true;
}

// Keeps the DC entry of each table for the limit that scan derives from it. A malformed table ends
// the reading without failing the file, as a quantizer left at 0 merely means that scan sets no
// tighter limit.
void JpegAssembler::parseQuantizers(const std::vector<uint8_t>& segment)
{
    // Each table: precision and id, then 64 entries of 1 or 2 bytes; the first is the DC one.
    size_t at = 2;
    while (at < segment.size()) {
        const uint8_t precision = segment[at] >> 4;
        const uint8_t id = segment[at] & 15;
        // A table takes 65 bytes with 8-bit entries and 129 with 16-bit ones.
        const size_t length = 1 + 64 * (precision ? 2 : 1);
        if (id > 3 || precision > 1 || segment.size() - at < length)
            return;
        FDcQuantizers[id] = precision ? be16(&segment[at + 1]) : segment[at + 1];
        at += length;
    }
}

// Reads tables until the segment is used up; one that is cut off or malformed fails the image.
// FHaveTables says just that a table segment was read, and scan still tests the tables it needs.
bool JpegAssembler::parseTables(const std::vector<uint8_t>& segment)
{
    size_t at = 2;
    uint8_t definedHere = 0;
    while (at < segment.size()) {
        if (!readTable(segment, at, definedHere)) {
            KX_LOG_THIS(Log::llInfo) << "Failing: Could not read table. " << Log::kv("Stream", stream());
            return fail("Bad DHT");
        }
    }
    FHaveTables = true;
    return true;
}

bool JpegAssembler::readTable(const std::vector<uint8_t>& segment, size_t& at, uint8_t& definedHere)
{
    // Class and destination, 16 code counts, then the symbols; all inside the segment.
    if (segment.size() - at < 17) {
        KX_LOG_THIS(Log::llInfo) << "Failing: Not enough data remaining. " << Log::kv("Stream", stream());
        return false;
    }
    const uint8_t kind = segment[at] >> 4;
    const uint8_t id = segment[at] & 15;
    if (kind > 1) {
        KX_LOG_THIS(Log::llInfo) << "Failing: Unexpected table class. " << Log::kv("TableClass", hex(kind))
                                 << Log::kv("Stream", stream());
        return false;
    }
    if (id > 3) {
        KX_LOG_THIS(Log::llInfo) << "Failing: Unexpected table destination. "
                                 << Log::kv("TableDestination", hex(id)) << Log::kv("Stream", stream());
        return false;
    }
    // One segment defines each table once; a later segment may define it again.
    const uint8_t bit = uint8_t(1u << (kind * 4 + id));
    if (definedHere & bit) {
        KX_LOG_THIS(Log::llInfo) << "Failing: Duplicate table class/destination. " << Log::kv("TableClass", hex(kind))
                                 << Log::kv("TableDestination", hex(id)) << Log::kv("Stream", stream());
        return false;
    }
    const uint8_t* counts = &segment[at + 1];
    uint32_t total = 0;
    // Numbers the codes as JPEG assigns them: one up for each symbol, doubled at each new length.
    // Three codes of length 1 would be 0, 1 and 2, and 2 needs two bits, so such counts are
    // refused.
    uint32_t code = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < counts[length - 1]; ++i, ++code) {
            // The counts over-fill the code space: the code needs more than its length.
            if (code >> length != 0) {
                KX_LOG_THIS(Log::llWarning) << "Value too large " << Log::kv("BitString", hex(code))
                                            << Log::kv("BitCount", hex(length)) << Log::kv("Stream", stream());
                return false;
            }
        }
        total += counts[length - 1];
        code <<= 1;
    }
    // The first check guarantees 17 bytes, so the subtraction holds; what remains must cover one
    // byte per symbol.
    if (segment.size() - at - 17 < total) {
        KX_LOG_THIS(Log::llInfo) << "Failing: Not enough data remaining. " << Log::kv("Stream", stream());
        return false;
    }
    // A later segment's definition replaces the table, as for any decoder; one without codes
    // leaves it undefined, and counts as no definition in its own segment.
    JpegHuffmanTable& table = kind == 0 ? FDcTables[id] : FAcTables[id];
    if (total == 0) {
        table = JpegHuffmanTable();
    } else {
        if (!table.build(counts, &segment[at + 17], total,
                         kind == 0 ? JpegHuffmanTable::Class::Dc : JpegHuffmanTable::Class::Ac))
            return false;
        definedHere |= bit;
    }
    // Moves on to the next table in the segment; 12 symbols make a step of 29 bytes.
    at += 17 + total;
    return true;
}

// Checks the scan header against the frame and tables read so far, describes the scan to the
// decoder and runs it. Frame and tables must therefore come first in the file. On success end is
// the position behind the scan data, and gaps lists the source ranges to leave out.
bool JpegAssembler::scan(const std::vector<uint8_t>& header, uint64_t dataBegin, uint64_t& end,
                         std::vector<FileLayoutSectionGap>& gaps)
{
    if (!FHaveTables) {
        KX_LOG_THIS(Log::llInfo) << "Failing: No DHT. " << Log::kv("Stream", stream())
                                 << Log::kv("Container", container());
        return fail("No Huffman tables before the scan");
    }
    if (!FHaveFrame) {
        KX_LOG_THIS(Log::llInfo) << "Failing: No SOF. " << Log::kv("Stream", stream())
                                 << Log::kv("Container", container());
        return fail("No frame header before the scan");
    }
    const uint32_t count = header.size() > 2 ? header[2] : 0;
    // Two length bytes, the count, two bytes per component and three closing bytes: 3 components
    // make exactly 12.
    if (count < 1 || count > 4 || header.size() != 6 + 2 * size_t(count))
        return fail("Bad scan header");
    const uint8_t* tail = &header[3 + 2 * count];
    // A sequential scan covers coefficients 0 to 63 at full precision; other values belong to
    // progressive scans.
    if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0)
        return fail("Not a sequential scan");

    uint32_t hMax = 1;
    uint32_t vMax = 1;
    // The maxima run over the whole frame, even if the scan holds fewer components, because
    // sampling factors are relative to the largest in the frame.
    for (const FrameComponent& component : FComponents) {
        hMax = std::max(hMax, component.FHorizontal);
        vMax = std::max(vMax, component.FVertical);
    }
    JpegScanParameters parameters;
    std::vector<uint8_t> seen;
    uint32_t blocks = 0;
    const FrameComponent* only = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t id = header[3 + 2 * i];
        const uint8_t tables = header[4 + 2 * i];
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            return fail("Repeated scan component");
        seen.push_back(id);
        const auto found = std::find_if(FComponents.begin(), FComponents.end(),
                                        [&](const FrameComponent& c) { return c.FId == id; });
        if (found == FComponents.end()) {
            KX_LOG_THIS(Log::llInfo) << "Failing: Component not found in SOF. "
                                     << Log::kv("ComponentId", uint32_t(id)) << Log::kv("Stream", stream())
                                     << Log::kv("Container", container());
            return fail("Scan component not in the frame");
        }
        const uint8_t dc = tables >> 4;
        const uint8_t ac = tables & 15;
        if (dc > 3 || FDcTables[dc].empty()) {
            KX_LOG_THIS(Log::llInfo) << "Failing: DC table not found in DHT. " << Log::kv("DcTableId", hex(dc))
                                     << Log::kv("Stream", stream()) << Log::kv("Container", container());
            return fail("Huffman table not defined");
        }
        if (ac > 3 || FAcTables[ac].empty()) {
            KX_LOG_THIS(Log::llInfo) << "Failing: AC table not found in DHT. " << Log::kv("AcTableId", hex(ac))
                                     << Log::kv("Stream", stream()) << Log::kv("Container", container());
            return fail("Huffman table not defined");
        }
        only = &*found;
        // The component points into the table members, which stay unchanged until the decoder
        // below is done.
        JpegScanComponent component{found->FHorizontal, found->FVertical, &FDcTables[dc],
                                    &FAcTables[ac]};
        // 8-bit samples give DC values of 8 x their mean less 128, at most 1024, divided by the
        // quantizer; a little room for rounding. Without the table only the 11-bit bound holds.
        const uint32_t quantizer = found->FQuantizer < 4 ? FDcQuantizers[found->FQuantizer] : 0;
        if (quantizer != 0)
            component.FDcLimit = int32_t(1024 / quantizer + 2);
        blocks += component.FHorizontal * component.FVertical;
        parameters.FComponents.push_back(component);
    }
    if (count == 1) {
        // A one-component scan is not interleaved: one block per MCU on the component's grid.
        parameters.FComponents[0].FHorizontal = parameters.FComponents[0].FVertical = 1;
        // With a width of 100 and factor 1 out of 2, the component is 50 samples wide and has 7
        // blocks in a row.
        const uint64_t width = ceilDiv(FWidth * only->FHorizontal, hMax);
        const uint64_t height = ceilDiv(FHeight * only->FVertical, vMax);
        parameters.FMcuCount = ceilDiv(width, 8) * ceilDiv(height, 8);
    } else {
        // JPEG allows at most 10 blocks in an interleaved MCU; factors 2x2, 1x1 and 1x1 make 6.
        if (blocks > 10)
            return fail("Too many blocks per MCU");
        // An MCU covers 8 samples times the largest factor: a 100 by 50 image with factors of 2
        // has 7 * 4 = 28 MCUs.
        parameters.FMcuCount = ceilDiv(FWidth, 8 * hMax) * ceilDiv(FHeight, 8 * vMax);
    }
    parameters.FMcusPerRow = count == 1 ? ceilDiv(ceilDiv(FWidth * only->FHorizontal, hMax), 8)
                                        : ceilDiv(FWidth, 8 * hMax);
    parameters.FRestartInterval = FRestartInterval;
    parameters.FUnit = FUnit;
    parameters.FMaxGap = std::min({MaximumGap, MaximumGapUnits * FUnit, FMaxSpan});
    parameters.FVerbose = FVerbose;
    JpegScanDecoder decoder(FSource, parameters, FBudget);
    // A reader from FMakeReader takes part in the decoding if there is one; with no factory, or a
    // null result from it, the decoder works without.
    const std::unique_ptr<JpegMcuReader> reader = FMakeReader ? FMakeReader(FSource, parameters) : nullptr;
    const bool decoded = reader ? decoder.decode(*reader, dataBegin, end, gaps) : decoder.decode(dataBegin, end, gaps);
    // Added before the result is tested, so the MCUs of a failed scan count as well.
    FDecodedMcus += decoder.decodedMcus();
    FMcus += parameters.FMcuCount;
    if (!decoded) {
        // A frame of width 0 has no MCUs in a row, and the floor of 1 keeps the division below
        // defined. With 7 per row, MCU 30 is at X 2, Y 4.
        const uint64_t row = std::max<uint64_t>(parameters.FMcusPerRow, 1);
        KX_LOG_THIS(Log::llInfo) << (parameters.FMaxGap == 0 ? "Failing: Could not parse MCU. "
                                                             : "Failing: Could not find gap. ")
                                 << Log::kv("X", decoder.failedMcu() % row) << Log::kv("Y", decoder.failedMcu() / row)
                                 << Log::kv("Stream", stream()) << Log::kv("Container", container());
        return fail(parameters.FMaxGap == 0 ? "Scan does not decode" : "Scan does not decode and no gap was found");
    }
    return true;
}

// Builds the section of a scan with gaps in three steps: join gaps that touch, add them to an
// open-ended section, then check that the section took them unchanged.
bool JpegAssembler::scanSection(uint64_t begin, uint64_t end, uint64_t logical, uint32_t unit,
                                const std::vector<FileLayoutSectionGap>& gaps,
                                FileLayoutSection& section)
{
    std::vector<FileLayoutSectionGap> joined;
    for (const FileLayoutSectionGap& gap : gaps) {
        const uint64_t start = gap.offset();
        // A gap must be settled and lie strictly inside, with at least one byte of the segment
        // before it and one after it.
        if (!gap.isDefined() || gap.length() == 0 || start <= begin || start >= end ||
            gap.length() >= end - start)
            return false;
        if (!joined.empty()) {
            const uint64_t previousEnd = joined.back().offset() + joined.back().length();
            // The gaps have to come in ascending order; an overlap or a step back is refused.
            if (start < previousEnd)
                return false;
            // addGap drops a gap that touches its neighbour, so two such gaps become one: 4096
            // bytes at 8192 and 4096 at 12288 give 8192 bytes at 8192.
            if (start == previousEnd) {
                joined.back() = FileLayoutSectionGap(joined.back().length() + gap.length(),
                                                     joined.back().offset(), joined.back().offset());
                continue;
            }
        }
        joined.push_back(gap);
    }
    section = FileLayoutSection::openEnded(begin, logical);
    // Set while the list is still empty, because setGapAlignment rounds the bounds of gaps already
    // present and could move them.
    section.setGapAlignment(unit);
    for (const FileLayoutSectionGap& gap : joined)
        section.addGap(gap);
    // Has to follow the gaps, whose sum it subtracts to get the logical length.
    section.setSourceEnd(end);
    // The section keeps every gap where it was found, or the file is not this one.
    if (section.gaps().size() != joined.size() || section.sourceEnd() != end)
        return false;
    for (size_t i = 0; i < joined.size(); ++i) {
        if (section.gaps()[i].offset() != joined[i].offset() || !section.gaps()[i].isDefined())
            return false;
    }
    return true;
}

// Reads one image from SOI to EOI and appends a section per segment. position and logical move
// forward as it goes, even when it fails later, so the caller passes copies. An image needs
// exactly one scan, and one frame header ahead of it.
bool JpegAssembler::image(uint64_t& position, uint64_t& logical,
                          std::vector<FileLayoutSection>& sections)
{
    // Nothing carries over from the image before: tables and frame must be defined again within
    // this one.
    FHaveFrame = false;
    FHaveTables = false;
    FImageBegin = position;
    FComponents.clear();
    FDcTables = {};
    FAcTables = {};
    FDcQuantizers = {};
    FRestartInterval = 0;
    bool haveScan = false;
    bool first = true;
    std::vector<uint8_t> segment;
    for (;;) {
        if (position >= FMaxSpan)
            return fail("File longer than the span");
        uint8_t code = 0;
        uint64_t next = 0;
        if (!readMarker(position, code, next))
            return false;
        if (first && code != 0xD8) {
            KX_LOG_THIS(Log::llError) << "Attempt to append segment before SOI";
            return fail("Expected SOI");
        }
        if (!first && code == 0xD8) {
            KX_LOG_THIS(Log::llWarning) << "Attempt to append second SOI";
            return fail("Second SOI in an image");
        }
        first = false;
        uint64_t end = next;
        std::vector<FileLayoutSectionGap> gaps;
        if (code == 0xD9 && !haveScan)
            return fail("EOI before any scan");
        // SOI and EOI have no length field, so their segment ends right behind the code.
        if (code == 0xD8 || code == 0xD9) {
        } else if (isBareMarker(code)) {
            return failMarker(code);
        } else {
            std::vector<uint8_t> length;
            if (!readBytes(next, 2, length))
                return fail("Could not read segment length");
            const uint32_t size = be16(length.data());
            // The length counts its own two bytes, so a smaller value is impossible.
            if (size < 2)
                return fail("Bad segment length");
            // With the marker at 20 and no fill bytes, next is 22, and a size of 16 ends the
            // segment at 38.
            end = next + size;
            // Segments of other kinds are measured by their length field and not read; the checks
            // against size and span below cover them too.
            const bool parsed = code == 0xC0 || code == 0xC1 || code == 0xC4 || code == 0xDA ||
                                code == 0xDD || code == 0xDB;
            if (parsed && !readBytes(next, size, segment)) {
                KX_LOG_THIS(Log::llInfo) << "Failing: Could not read from stream. " << Log::kv("Stream", stream());
                return fail("Could not read segment");
            }
            if (FVerbose && isGenericMarker(code)) {
                KX_LOG_THIS(Log::llTrace) << "Generic marker " << markerName(code) << "(0x" << byteHex(code) << ")";
            }
            // Comes before the test of the frame type, so a second header is reported as such
            // whatever its type.
            if (isFrameMarker(code) && FHaveFrame) {
                KX_LOG_THIS(Log::llWarning) << "Attempt to append second SOF";
                return fail("Second frame header");
            }
            if (code == 0xC0 || code == 0xC1) {
                if (!parseFrame(segment))
                    return false;
            } else if (isFrameMarker(code)) {
                // Only C0 and C1 frames get past this point, since the decoder handles
                // Huffman-coded sequential scans.
                return fail("Frame type the decoder cannot check");
            } else if (code == 0xC4) {
                // Tables behind the scan are read like any others: nothing decodes with them.
                if (!parseTables(segment))
                    return false;
            } else if (code == 0xDB) {
                parseQuantizers(segment);
            } else if (code == 0xDD) {
                // Two bytes of length and two for the restart interval.
                if (size != 4)
                    return fail("Bad DRI");
                FRestartInterval = be16(&segment[2]);
            } else if (code == 0xDA) {
                if (haveScan) {
                    KX_LOG_THIS(Log::llWarning) << "Attempt to append second SOS";
                    return fail("Second scan");
                }
                haveScan = true;
                // The start is passed by value and the end by reference, so one variable can serve
                // for both; afterwards end lies behind the scan data.
                if (!scan(segment, end, end, gaps))
                    return false;
            }
        }
        if (end > FSource.size()) {
            KX_LOG_THIS(Log::llError) << "Invalid " << Log::kv("Position", std::to_string(end));
            return fail("Segment past the end of the data");
        }
        // The data may reach further than the file is allowed to, so the span is a limit of its
        // own.
        if (end > FMaxSpan)
            return fail("Segment past the end of the data");
        FileLayoutSection section;
        // The section begins at the marker, fill bytes included, so consecutive sections leave no
        // source byte out.
        if (gaps.empty())
            section = FileLayoutSection::fromLength(position, logical, end - position);
        else if (!scanSection(position, end, logical, FUnit, gaps, section))
            return fail("Gap does not fit in the scan");
        // Gaps count for the source but not for the file: a 100000-byte scan segment with a gap of
        // 8192 moves logical by 91808, while position moves by the full 100000.
        logical += section.logicalLength();
        sections.push_back(section);
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << "Appended " << Log::kv("Segment", SegmentDescription{code, section});
        }
        position = end;
        if (code == 0xD9)
            return true;
    }
}

}  // namespace ContentRecognition::Jpeg
