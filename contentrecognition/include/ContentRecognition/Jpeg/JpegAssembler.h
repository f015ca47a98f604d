#pragma once
// Assembles a JPEG file from a candidate SOI: walks the marker segments image by image, each
// segment one section of the layout, and decodes the scan of every image to find its end and
// the gaps of foreign data inside it. Only frames whose scans the decoder can check are
// assembled: baseline or extended Huffman (SOF0, SOF1) at precision 8 with one sequential scan.
// A further image joins the file only where the previous EOI ends off an allocation unit
// boundary and FF D8 follows at once. Fill bytes before a marker belong to its segment, so the
// file stays byte-exact.

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/Jpeg/JpegScanDecoder.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Utils
{
class DataView;
}

namespace ContentRecognition::Jpeg
{

class JpegAssembler
{
public:
    /// Over the candidate's view (offset 0 is the SOI); gaps are multiples of the unit, the
    /// file spans at most maxSpan bytes.
    JpegAssembler(Utils::DataView& view, uint32_t unit, uint64_t maxSpan,
                  JpegTrialBudget* budget = nullptr);

    /// Where the candidate begins in the device, for log lines.
    void setAbsolutePosition(uint64_t position) { FAbsolutePosition = position; }
    /// Trace lines of the segments, the scan decoding and the gap search.
    void setVerbose(bool verbose)
    {
        FVerbose = verbose;
        FSource.setVerbose(verbose);
    }

    /// True with the layout of the complete images (at least one).
    bool assemble(FileLayout& layout);
    /// Why the last image failed (empty after success), for log lines and tests.
    const std::string& failure() const { return FFailure; }
    /// Images in the last assembled file.
    uint32_t imageCount() const { return FImages; }
    /// The MCUs the last assembly decoded, gap searches included, and those its scans hold.
    uint64_t decodedMcus() const { return FDecodedMcus; }
    uint64_t scanMcus() const { return FMcus; }

    /// Makes the reader of each scan's MCUs in place of the decoder's own (the tests' bit-by-bit
    /// reference decoder).
    using McuReaderFactory = std::function<std::unique_ptr<JpegMcuReader>(
        JpegByteSource& source, const JpegScanParameters& parameters)>;
    void setMcuReaderFactory(McuReaderFactory factory) { FMakeReader = std::move(factory); }

    /// The section of a scan segment [begin, end) at file offset logical with the decoder's
    /// gaps (ascending): gaps that touch become one. False when a gap does not fit: it starts
    /// at or before begin, inside the gap before it, or does not end before end; the file
    /// would otherwise keep foreign bytes or lose its own.
    static bool scanSection(uint64_t begin, uint64_t end, uint64_t logical, uint32_t unit,
                            const std::vector<FileLayoutSectionGap>& gaps,
                            FileLayoutSection& section);

private:
    struct FrameComponent
    {
        uint8_t FId = 0;
        uint32_t FHorizontal = 0;
        uint32_t FVertical = 0;
        uint8_t FQuantizer = 0;
    };

    bool image(uint64_t& position, uint64_t& logical, std::vector<FileLayoutSection>& sections);
    bool readMarker(uint64_t position, uint8_t& code, uint64_t& next);
    bool readBytes(uint64_t position, uint32_t length, std::vector<uint8_t>& out);
    bool parseFrame(const std::vector<uint8_t>& segment);
    bool parseTables(const std::vector<uint8_t>& segment);
    /// One table of a DHT segment at at (moved past it); false with the reason logged.
    /// definedHere: one bit per class and destination (class x 4 + destination) that this
    /// segment has defined with codes so far; the table read sets its own.
    bool readTable(const std::vector<uint8_t>& segment, size_t& at, uint8_t& definedHere);
    /// The DC entries of a DQT segment's tables; a table that does not parse is left out.
    void parseQuantizers(const std::vector<uint8_t>& segment);
    bool scan(const std::vector<uint8_t>& header, uint64_t dataBegin, uint64_t& end,
              std::vector<FileLayoutSectionGap>& gaps);
    /// Logs the failure (info) and keeps its reason; false.
    bool fail(const char* reason);
    /// A marker that cannot begin a segment, or one that cannot be read (code FF): error line.
    bool failMarker(uint8_t code);
    /// For log lines: where the current segment and the current image begin in the device.
    std::string stream() const;
    std::string container() const;

    JpegByteSource FSource;
    uint32_t FUnit;
    uint64_t FMaxSpan;
    JpegTrialBudget* FBudget;
    McuReaderFactory FMakeReader;
    std::string FFailure;
    uint64_t FAbsolutePosition = 0;
    bool FVerbose = false;
    uint64_t FSegment = 0;  // where the current segment begins
    uint32_t FImages = 0;
    uint64_t FDecodedMcus = 0;
    uint64_t FMcus = 0;

    // The current image.
    uint64_t FImageBegin = 0;
    bool FHaveFrame = false;
    bool FHaveTables = false;
    uint64_t FWidth = 0;
    uint64_t FHeight = 0;
    std::vector<FrameComponent> FComponents;
    std::array<JpegHuffmanTable, 4> FDcTables;
    std::array<JpegHuffmanTable, 4> FAcTables;
    /// The DC quantizer of each table id (0: not defined).
    std::array<uint32_t, 4> FDcQuantizers{};
    uint32_t FRestartInterval = 0;
};

}  // namespace ContentRecognition::Jpeg
