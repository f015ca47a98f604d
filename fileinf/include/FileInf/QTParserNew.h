#pragma once
// QuickTime movies and ISO base-media files (MP4, 3GP, 3G2, M4A, M4V and their relatives):
// whether a view starts with one, which top-level atoms belong to it and where they lie, and
// its metadata and exact type from the atom tree. Three layouts, each permitted by an option:
//   Contiguous         header atoms ("ftyp", "moov") and media data ("mdat") back to back;
//   DetachedMdatBack   the view starts with the header atoms; the "mdat" that belongs to them
//                      lies further on (searched for up to 128 GiB behind them);
//   DetachedMdatFront  the view starts with an "mdat"; the header atoms lie behind it
//                      (searched for up to 128 MiB behind it).
// A detached part is accepted when the video samples the header describes look like video
// frames where that part puts them (90 % of them, in order).
//
//   FileInf::QTParserNew parser(&view);
//   parser.setOption(FileInf::QTParserNew::Contiguous);
//   if (parser.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(parser.FFileType, parser.FMovieInfo.FExtents, parser.FMovieInfo.FWidth);
//
// The mode bits are not consulted: every run builds the whole tree and reads all metadata.
// FFileSize stays 0; the file's size is the total of FMovieInfo.FExtents.
//
// Bounds on hostile data: atoms smaller than their header end a walk; containers nest at
// most kMaxNestingDepth deep and a run builds at most kMaxNodes nodes (either limit ends a
// walk as an invalid atom does); sample tables must fit their atoms; brand and sample
// description lists are read up to kMaxListEntries entries.

#include "FileInf/Parser.h"
#include "FileInf/QTAtom64.h"
#include "FileInf/QTMovieInfo.h"
#include "FileInf/QTSampleLocations.h"

#include <cstdint>
#include <memory>
#include <string>

namespace FileInf
{

class QTParserNew : public Parser
{
public:
    enum EOption : uint32_t
    {
        Contiguous = 0,
        DetachedMdatFront = 1,
        DetachedMdatBack = 2,
    };

    /// Container atoms below this nesting depth get no children (top-level atoms are at 0).
    static constexpr uint32_t kMaxNestingDepth = 32;
    /// Atom nodes one run may build, searches for detached parts included.
    static constexpr uint64_t kMaxNodes = 1048576;
    /// Sample tables with more samples are not expanded (the list stays empty).
    static constexpr uint32_t kMaxSamples = 10000000;
    /// How far behind the header atoms a detached "mdat" is searched for.
    static constexpr uint64_t kMdatSearchWindow = uint64_t{1} << 37;
    /// How far behind the media data detached header atoms are searched for.
    static constexpr uint64_t kFtypSearchWindow = uint64_t{1} << 27;
    /// Compatible brands of an "ftyp" and entries of an "stsd" read at most: real files list a
    /// few, and a crafted atom of gigabytes must not be read four bytes at a time.
    static constexpr uint32_t kMaxListEntries = 1024;

    /// A parser over the whole view; no option enabled, not verbose.
    explicit QTParserNew(Utils::DataView* view);
    ~QTParserNew() override;

    void setOption(EOption option) { FOptions |= uint32_t{1} << option; }
    bool isOptionEnabled(EOption option) const { return (FOptions & (uint32_t{1} << option)) != 0; }

    /// Four bytes that are 0xA9 "fmt", or one to four ASCII letters or digits followed only by
    /// spaces, or four spaces.
    static bool isValidAtomId(uint32_t type);
    /// A valid identifier, at least the header's length, and not larger than room.
    static bool isValidAtom(const QTAtom64& atom, uint64_t room);

    /// The atom header at a view position: 8 bytes, and 8 more when Size32 is 1. False when
    /// the view cannot supply them.
    bool readAtomHeader(uint64_t position, QTAtom64& atom);

    /// A top-level node for the valid atom at the view position, or null (unreadable, invalid,
    /// or the node limit reached).
    std::shared_ptr<QuickTimeAtomInfo> createAtomInfo(uint64_t logicalPosition,
                                                      uint64_t viewPosition);
    /// Whether a further top-level atom belongs to the file of the working list: no second
    /// singleton; no second "mdat" unless an 8-byte "mdat" or a "moof" precedes it.
    bool canAppendTopLevelAtom(const QuickTimeAtomInfo& node, const QTMovieInfo& list);
    /// Walks the top-level atoms from view position start into list, logical positions
    /// counting from 0 there, and builds their trees. 2 when the start holds no atom of a
    /// first-atom type, else 0.
    int buildAtomTree(uint64_t start, QTMovieInfo& list);
    /// The children of a container atom and theirs in turn.
    void buildChildTree(QuickTimeAtomInfo& node);
    /// Debug lines of a node and its children, indented two spaces per depth level.
    void dumpNode(uint32_t depth, const QuickTimeAtomInfo& node);

    /// The sample positions of the first video track of the list's first "moov". False when
    /// there is no such track or its tables do not expand.
    bool collectVideoSampleLocations(const QTMovieInfo& list, QTSampleLocations& samples);
    /// Expands sample sizes, sample-to-chunk runs and chunk offsets ("stco" or "co64") into
    /// sample positions. True with an empty list for more than kMaxSamples samples.
    bool extractSampleLocations(const QuickTimeAtomInfo& stsz, const QuickTimeAtomInfo& stsc,
                                const QuickTimeAtomInfo& chunkOffsets, QTSampleLocations& samples);
    /// The first "mdat" candidate whose atom starts in [from, to) and matches the samples,
    /// its media data taken to begin at logical position base.
    bool scanForMdat(uint64_t from, uint64_t to, uint64_t base, const QTSampleLocations& samples,
                     uint64_t& position);
    /// Whether at least 90 % of the samples, in order, look like video frames when the
    /// media data at view position candidate begins at logical position base.
    bool isMdatForSamples(uint64_t candidate, uint64_t base, const QTSampleLocations& samples);
    /// Appends the atoms from the "mdat" at the view position to the list, behind its end.
    void appendDetachedMdat(QTMovieInfo& list, uint64_t viewPosition);
    /// The first "ftyp" candidate whose atom starts in [from, to) and whose header atoms
    /// describe the media data at the start of the view; list holds them then.
    bool scanForFtyp(uint64_t from, uint64_t to, const std::shared_ptr<QuickTimeAtomInfo>& mdat,
                     QTMovieInfo& list);
    bool isFtypForMdatNode(uint64_t candidate, const std::shared_ptr<QuickTimeAtomInfo>& mdat,
                           QTMovieInfo& list);

    /// The result of the last run.
    QTMovieInfo FMovieInfo;
    /// Bit (1 << option) per enabled option.
    uint32_t FOptions = 0;
    /// Log structure dumps and decisions (debug lines).
    bool FVerbose = false;
    /// The handler type of the "hdlr" atom visited last while the tree is analysed.
    std::string FHandlerType;

protected:
    /// ParseComplete when a file of a permitted layout was found, else ParseFailed.
    EParseResult doParse() override;
    void reset() override;

private:
    /// Reads the metadata of the tree and settles FFileType. Missing bytes throw.
    void analyzeMovie();
    void analyzeNode(const QuickTimeAtomInfo& node);
    void settleFileType();
    /// The header atoms in list have no "mdat": find it behind them.
    bool joinDetachedMdatBack(QTMovieInfo& list);
    /// The list starts with media data only: find the header atoms behind it.
    bool joinDetachedMdatFront(QTMovieInfo& media);
    void dumpList(const char* title, const QTMovieInfo& list);
    /// The atom at the view position is unreadable, invalid or over a limit: the walk ends.
    void logInvalidAtom(uint64_t position, const QTAtom64& atom);

    /// Verbose and somebody reads debug lines; decided once per run.
    bool FLogVerbose = false;
    uint64_t FNodeCount = 0;
};

}  // namespace FileInf
