#pragma once
// Reads the structure of a TIFF stream (a TIFF file, a TIFF-based camera-raw file, the Exif or
// MPF block of a JPEG) into a tree of TiffNode objects: the file, its IFD chains, their tags,
// and the IFDs and embedded streams that tags point to. Accepts the standard headers and the
// Olympus ORF and Panasonic RW2 variants, and computes where the TIFF data ends. Image data is
// never read.
//
// The parser is itself a view of the bytes of the view below shifted by the start offset, so
// tag values are read through it at absolute positions of the tree:
//   FileInf::TiffParser parser(&view, headerOffset);
//   if (parser.parse() != FileInf::ParseFailed)
//       if (FileInf::TiffTag* make = parser.FRoot->findTag(271, false))
//           make->getString(parser, 128, text);
//
// Hostile data is bounded: every IFD offset is visited once per parser, IFDs nest at most
// Limits::MaxNesting deep, embedded streams at most Limits::MaxEmbedding deep, and one tree
// holds at most Limits::MaxIFDs IFDs and Limits::MaxTags tags; memory is taken only for
// entries whose bytes were read.

#include "FileInf/EByteOrder.h"
#include "FileInf/Parser.h"
#include "FileInf/TiffFile.h"
#include "Utils/DataView.h"

#include <cstdint>
#include <memory>
#include <set>

namespace Log
{
class ObjectDescriber;
}

namespace FileInf
{

class TiffIFD;
class TiffTag;

class TiffParser : public Utils::DataView
{
public:
    /// Structural limits. Real files stay far below them: a camera raw holds a few dozen IFDs
    /// and a few thousand tags, with IFDs nested three or four deep (IFD0 > Exif > maker note >
    /// its sub-IFD) and at most two embedded streams (a maker note inside an Exif JPEG).
    struct Limits
    {
        /// Entries of one IFD: 0 or at least this many fails the sanity check.
        static constexpr uint32_t MaxTagsPerIFD = 2048;
        /// Largest plausible element count of one entry.
        static constexpr uint32_t MaxElementCount = 0x7FFFFFF;
        /// Offsets of one sub-IFD list (1024 bytes of value).
        static constexpr uint32_t MaxSubIFDListBytes = 1024;
        /// IFDs below IFDs: a pointer tag at this depth is not followed.
        static constexpr uint32_t MaxNesting = 32;
        /// Streams inside streams (maker notes with their own header, Exif JPEGs in tags).
        static constexpr uint32_t MaxEmbedding = 4;
        /// IFDs and tags in one tree, embedded streams included.
        static constexpr uint32_t MaxIFDs = 4096;
        static constexpr uint32_t MaxTags = 65536;
        /// Chains found after the known data (parse step for IFDs linked from nowhere).
        static constexpr uint32_t MaxTrailingChains = 64;
        /// Strip and tile elements read by the end computations of one tree. A real file has
        /// at most some hundred thousand; without a bound, thousands of IFDs pointing at one
        /// long array would be read over and over.
        static constexpr uint64_t MaxElementReads = uint64_t(1) << 24;
    };

    /// A parser for the TIFF stream whose header is at start in view; the view must outlive
    /// the parser.
    TiffParser(Utils::DataView* view, uint64_t start);
    ~TiffParser() override;

    /// Builds the tree, discarding an earlier one. ParseFailed: not TIFF, the first IFD
    /// unusable, or any exception (the tree is discarded). ParseIncomplete: invalid entries,
    /// pointer tags whose targets failed or a limit reached; the tree keeps what was read.
    [[nodiscard]] EParseResult parse();

    /// The header kind, byte order and first IFD offset at offset 0; false when the first
    /// eight bytes cannot be read or match no known header.
    bool readHeader(ETiffSignature& signature, EByteOrder& byteOrder, uint32_t& firstIFD);

    /// True when the byte order is known and offset holds 1 to 2047 entries that can all be
    /// read, each with a field type of at most 13 and a count of 1 to 0x7FFFFFF.
    bool looksLikeIFD(uint32_t offset);

    /// The largest end of the IFDs (entries without the next link) and out-of-line values of
    /// the tree, relative to the header; 32-bit, saturated.
    uint32_t computeStructureEnd() const;
    /// The largest end of the strips (StripOffsets + StripByteCounts of equal counts) of the
    /// IFDs reached through the standard pointer tags; ends past 4 GiB are left out.
    uint32_t computeStripEnd();
    /// The largest end of strips, tiles and Exif thumbnails of the IFDs reached through the
    /// standard pointer tags.
    uint32_t computeImageDataEnd();
    /// The larger of the two, plus 4 when it is where the last chain's zero link lies.
    uint32_t computeFileEnd();

    // Utils::DataView: the bytes of the view below, from the start offset on.
    uint64_t absolutePosition(uint64_t offset) const override;
    void hint(uint64_t offset) override;
    uint32_t blockSize() const override;
    uint64_t blockCount() const override;
    uint32_t segmentLength() const override;
    uint64_t segmentStart(uint64_t offset) const override;
    const uint8_t* getData(uint64_t offset, uint32_t length) override;

    /// Writes FByteOrder and FStartOfFileOffset.
    void describe(Log::ObjectDescriber& describer) const override;

    Utils::DataView* FView;  ///< not owned
    uint64_t FStartOfFileOffset;
    EByteOrder FByteOrder = UnknownByteOrder;
    /// The tree; null before parse() and after a failed one. A caller may take it over.
    std::unique_ptr<TiffFile> FRoot;
    /// Every IFD offset visited by this parse.
    std::set<uint32_t> FSeenIFDs;
    /// The largest position of a next-IFD link that held 0 (where a chain ended).
    uint32_t FLastChainEnd = 0;

private:
    /// What all parsers of one tree (the outermost and its embedded ones) may still build.
    struct Budget
    {
        uint32_t FIFDs = Limits::MaxIFDs;
        uint32_t FTags = Limits::MaxTags;
        uint64_t FElementReads = Limits::MaxElementReads;
    };

    /// An embedded stream at start of outer (maker note, Exif JPEG in a tag), one level
    /// deeper, sharing the outer parser's budget and nesting depth.
    TiffParser(TiffParser& outer, uint64_t start);

    /// The shared part of parse(): builds the root and walks the first chain.
    EParseResult parseTree(ETiffSignature signature, EByteOrder byteOrder, uint32_t firstIFD,
                           bool trailingChains);
    void clear();

    /// Reads the chain starting at offset under parent, then the pointer tags of its IFDs.
    EParseResult parseIFDLinkedList(uint32_t offset, TiffNode* parent, EByteOrder byteOrder,
                                    bool checkFirst);
    /// Reads the entries of ifd (created by the caller, not yet in the tree).
    EParseResult readIFD(TiffIFD& ifd);
    /// Follows the pointer tags of one IFD; 0 when all succeeded, else 1.
    EParseResult followPointerTags(TiffIFD& ifd);
    EParseResult parseSubIFDList(TiffTag& tag, bool preCheck);
    EParseResult parseEmbeddedExifJPEG(TiffTag& tag);
    EParseResult parseExifMakerNoteTagIFDs(TiffTag& tag);
    /// A stream with its own header at start (or, with signature tsNoHeader, an IFD at
    /// firstIFD in byteOrder) parsed by an embedded parser and hung under tag; the result of
    /// the embedded parse, or ParseFailed when it failed or the embedding limit is reached.
    EParseResult parseEmbedded(TiffTag& tag, uint32_t start, ETiffSignature signature,
                               EByteOrder byteOrder, uint32_t firstIFD);

    Budget FOwnBudget;
    Budget* FBudget = &FOwnBudget;
    uint32_t FEmbedding = 0;  ///< how many streams this one is inside
    uint32_t FNesting = 0;    ///< IFD levels above the chain being read, across streams
};

}  // namespace FileInf
