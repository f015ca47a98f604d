/*
 * Parses a QuickTime or MP4 file as a tree of atoms and draws type, dates and media data from it.
 * doParse lets buildAtomTree collect the top-level atoms and their children, then decides by the
 * atoms present whether the movie is whole or must be joined with a detached part. analyzeMovie
 * then walks the finished FMovieInfo and settles the file type last. FNodeCount is shared by the
 * tree builders and caps the atoms of a run, while FHandlerType carries the latest handler to the
 * sample descriptions behind it.
 */
#include "FileInf/QTParserNew.h"

#include "DebugLines.h"
#include "FileInf/QTAtomTypes.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace FileInf
{

using QTAtomTypes::fourCC;

namespace
{

// Seconds from 1904-01-01 (QuickTime's epoch) to 1970-01-01.
constexpr uint64_t kSecondsFrom1904To1970 = 2082844800;

constexpr uint32_t kMdat = fourCC("mdat");
constexpr uint32_t kWide = fourCC("wide");
constexpr uint32_t kFtyp = fourCC("ftyp");
constexpr uint32_t kMoov = fourCC("moov");
constexpr uint32_t kMoof = fourCC("moof");

bool isAlphaNumeric(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Stays at UINT64_MAX instead of wrapping, since version 1 movie headers supply 64-bit times.
uint64_t secondsToTimeUS(uint64_t seconds)
{
    constexpr uint64_t kMicroseconds = 1000000;
    return seconds > UINT64_MAX / kMicroseconds ? UINT64_MAX : seconds * kMicroseconds;
}

// Brand prefixes in the order they decide the type; the first that a brand begins with wins.
struct BrandRule
{
    const char* FPrefix;
    EFileType FType;
};
constexpr BrandRule kBrandRules[] = {
    {"k3g1", ftSKM}, {"3g2", ft3G2}, {"3gp", ft3GP}, {"mp4", ftMP4}, {"isom", ftMP4},
    {"avc1", ftMP4}, {"m4a", ftM4A}, {"msnv", ftMSNV},
};

}  // namespace

QTParserNew::QTParserNew(Utils::DataView* view) : Parser(view, 0, ~uint64_t(0)) {}

QTParserNew::~QTParserNew() = default;

void QTParserNew::reset()
{
    FMovieInfo.clear();
    FHandlerType.clear();
    FNodeCount = 0;
}

// Accepts "mp4 " but not "a b ", as a letter after a space leaves i below 4. The one exception
// begins with the byte 0xA9.
bool QTParserNew::isValidAtomId(uint32_t type)
{
    const uint8_t c[4] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
    if (c[0] == 0xA9 && c[1] == 'f' && c[2] == 'm' && c[3] == 't')
        return true;
    // Letters and digits, then only spaces; four spaces are valid too.
    int i = 0;
    while (i < 4 && isAlphaNumeric(c[i]))
        ++i;
    while (i < 4 && c[i] == ' ')
        ++i;
    return i == 4;
}

// The lower bound keeps the walks moving forward, the upper one keeps an atom inside its parent or
// the view. room must be counted from the atom's own start.
bool QTParserNew::isValidAtom(const QTAtom64& atom, uint64_t room)
{
    const uint64_t size = atom.size();
    return isValidAtomId(atom.ID) && size >= atom.headerLength() && size <= room;
}

// Size64 stays 0 unless Size32 is 1, the mark for a 64-bit size in the next 8 bytes. On false,
// atom may be only partly filled.
bool QTParserNew::readAtomHeader(uint64_t position, QTAtom64& atom)
{
    // Only what the header needs: an 8-byte atom that ends the view is still an atom.
    const uint8_t* data = getData(position, 8);
    if (!data)
        return false;
    atom.Size32 = Utils::fromBigEndian32(data);
    atom.ID = Utils::fromBigEndian32(data + 4);
    atom.Size64 = 0;
    if (atom.Size32 == 1)
    {
        // Near the top of the range the sum stops at the maximum, so the read can't wrap round to
        // the start of the view.
        const uint64_t next = Utils::saturatingAdd(position, 8);
        data = next == UINT64_MAX ? nullptr : getData(next, 8);
        if (!data)
            return false;
        atom.Size64 = Utils::fromBigEndian64(data);
    }
    return true;
}

void QTParserNew::logInvalidAtom(uint64_t position, const QTAtom64& atom)
{
    if (!FLogVerbose)
        return;
    uint8_t header[16];
    Utils::toBigEndian32(atom.Size32, header);
    Utils::toBigEndian32(atom.ID, header + 4);
    Utils::toBigEndian64(atom.Size64, header + 8);
    KX_LOG_THIS(Log::llDebug) << "Invalid atom at " << Log::kv("AbsolutePos", absolutePosition(position))
                              << Log::kv("AtomData", Utils::escapeNonPrintable(header, atom.headerLength()));
}

// Returns null when the header can't be read, the atom is invalid or the node budget is used up;
// buildAtomTree takes each of these as the end of the top level. Only accepted atoms count towards
// the budget.
std::shared_ptr<QuickTimeAtomInfo> QTParserNew::createAtomInfo(uint64_t logicalPosition,
                                                               uint64_t viewPosition)
{
    QTAtom64 atom;
    if (!readAtomHeader(viewPosition, atom))
    {
        KX_LOG_THIS(Log::llDebug) << "Unable to read atom at "
                                  << Log::kv("AbsolutePos", absolutePosition(viewPosition));
        return nullptr;
    }
    // Guards the unsigned subtraction, which would give a huge room for a position past the end.
    const uint64_t room = viewPosition < size() ? size() - viewPosition : 0;
    if (!isValidAtom(atom, room) || FNodeCount >= kMaxNodes)
    {
        logInvalidAtom(viewPosition, atom);
        return nullptr;
    }
    ++FNodeCount;
    return std::make_shared<QuickTimeAtomInfo>(logicalPosition, viewPosition, atom.ID, atom.size());
}

// Decides whether an atom still belongs to this movie; the first refusal ends the top level. Under
// the mdat rule the sequence mdat, moof, mdat passes, while mdat, mdat stops at the second one
// unless the first is 8 bytes long.
bool QTParserNew::canAppendTopLevelAtom(const QuickTimeAtomInfo& node, const QTMovieInfo& list)
{
    const auto logRefusal = [&](const char* reason) {
        if (!FLogVerbose)
            return;
        KX_LOG_THIS(Log::llDebug) << reason;
        KX_LOG_THIS(Log::llDebug) << "Found " << Log::kv("AtomInfo", node);
        const auto [first, last] = list.FAtomsByType.equal_range(node.FType);
        for (auto it = first; it != last; ++it)
            KX_LOG_THIS(Log::llDebug) << "Already present: " << Log::kv("AtomInfo", *it->second);
    };

    if (QTAtomTypes::Singletons.contains(node.FType) && list.holds(node.FType))
    {
        logRefusal("Multiple singleton atoms:");
        return false;
    }
    if (node.FType == kMdat && list.holds(kMdat))
    {
        // Fragmented movies repeat moof + mdat; an empty 8-byte mdat may precede the real one.
        const QuickTimeAtomInfo* last = list.FTopLevelAtoms.empty() ? nullptr : list.FTopLevelAtoms.back().get();
        if (last && ((last->FType == kMdat && last->FSize == 8) || last->FType == kMoof))
            return true;
        logRefusal("Multiple mdat without preceding moof");
        return false;
    }
    return true;
}

// Returns 0 on success and 2 if no known first atom stands at start. A later atom that can't be
// read or appended is no error: it just ends the list. Logical positions count from start, view
// positions don't.
int QTParserNew::buildAtomTree(uint64_t start, QTMovieInfo& list)
{
    QTAtom64 first;
    if (!readAtomHeader(start, first) || !QTAtomTypes::FirstAtoms.contains(first.ID))
        return 2;
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Starting toplevel atom parse at "
                                  << Log::kv("AbsolutePos", absolutePosition(start));

    const size_t firstNew = list.FTopLevelAtoms.size();
    uint64_t position = start;
    for (;;)
    {
        std::shared_ptr<QuickTimeAtomInfo> node = createAtomInfo(position - start, position);
        if (!node || !canAppendTopLevelAtom(*node, list))
            break;
        list.FTopLevelAtoms.push_back(node);
        list.FAtomsByType.emplace(node->FType, node);
        // A valid atom lies inside the view and is at least 8 bytes long, so this moves on.
        position += node->FSize;
    }

    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Ending toplevel atom parse at "
                                  << Log::kv("AbsolutePos", absolutePosition(position));
    // Only atoms added by this call get children, and only after the top-level walk, so nested
    // atoms can't use up the node budget before the top level is complete.
    for (size_t i = firstNew; i < list.FTopLevelAtoms.size(); ++i)
        buildChildTree(*list.FTopLevelAtoms[i]);
    return 0;
}

// Fills in the atoms below a container, depth first. Each frame is a container being read, with
// the offset of its next child. A bad child ends just its own container: the parent's offset is
// already past that container, so the walk goes on with its next sibling.
void QTParserNew::buildChildTree(QuickTimeAtomInfo& node)
{
    if (!QTAtomTypes::ParserContainers.contains(node.FType))
        return;

    // An explicit stack instead of recursion: crafted files nest containers deeply.
    struct Frame
    {
        QuickTimeAtomInfo* FNode;
        uint64_t FViewPosition;
        uint64_t FOffset;
        uint32_t FDepth;
    };
    uint32_t depth = 0;
    for (const QuickTimeAtomInfo* up = node.FParent; up; up = up->FParent)
        ++depth;
    // Children are sought behind the 8-byte header: in a container at 100 with size 50, from 108
    // up to 150.
    std::vector<Frame> stack{{&node, node.positionInParserView(), 8, depth}};
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.FOffset >= frame.FNode->FSize)
        {
            stack.pop_back();
            continue;
        }
        const uint64_t position = frame.FViewPosition + frame.FOffset;
        QTAtom64 atom;
        if (!readAtomHeader(position, atom))
        {
            KX_LOG_THIS(Log::llDebug) << "Unable to read atom at "
                                      << Log::kv("AbsolutePos", absolutePosition(position));
            stack.pop_back();
            continue;
        }
        if (!isValidAtom(atom, frame.FNode->FSize - frame.FOffset) ||
            frame.FDepth >= kMaxNestingDepth || FNodeCount >= kMaxNodes)
        {
            logInvalidAtom(position, atom);
            stack.pop_back();
            continue;
        }
        ++FNodeCount;
        auto child = std::make_shared<QuickTimeAtomInfo>(frame.FNode, frame.FOffset, atom.ID, atom.size());
        frame.FNode->FChildren.push_back(child);
        frame.FOffset += child->FSize;
        if (QTAtomTypes::ParserContainers.contains(child->FType))
        {
            // push_back may move the frames and leave frame dangling. The depth is therefore
            // copied first, and the offset was already moved past the child above.
            const uint32_t childDepth = frame.FDepth + 1;
            stack.push_back({child.get(), position, 8, childDepth});
        }
    }
}

void QTParserNew::dumpNode(uint32_t depth, const QuickTimeAtomInfo& node)
{
    KX_LOG_THIS(Log::llDebug) << std::string(size_t{2} * depth, ' ') << node.FIdentifier << "(Size "
                              << node.FSize << ", PosPA=" << node.FPositionInParentNode
                              << ", PosPV=" << node.positionInParserView() << ")";
    for (const auto& child : node.FChildren)
        dumpNode(depth + 1, *child);
}

void QTParserNew::dumpList(const char* title, const QTMovieInfo& list)
{
    if (!FLogVerbose)
        return;
    KX_LOG_THIS(Log::llDebug) << title;
    for (const auto& atom : list.FTopLevelAtoms)
        dumpNode(0, *atom);
}

EParseResult QTParserNew::doParse()
{
    FLogVerbose = FVerbose && debugLinesWanted();

    QTMovieInfo list;
    if (buildAtomTree(0, list) != 0)
        return ParseFailed;
    dumpList("Initial structure", list);

    // Both kinds together make a whole movie; one kind alone has to be joined with its
    // counterpart. Each of the three cases needs its own option, and a file with neither kind is
    // refused.
    const bool media = list.holds(kMdat) || list.holds(kWide);
    const bool header = list.holds(kFtyp) || list.holds(kMoov);
    const char* refusal = nullptr;
    if (media && header)
    {
        if (isOptionEnabled(Contiguous))
        {
            FMovieInfo = std::move(list);
            // Reads from FMovieInfo because list has just been moved from. The whole movie is one
            // extent, from the first atom's start to the last one's end.
            FMovieInfo.FExtents.append(FMovieInfo.FTopLevelAtoms.front()->positionInParserView(),
                                       FMovieInfo.FTopLevelAtoms.back()->endInParserView());
        }
        else
            refusal = "Contiguous not enabled";
    }
    else if (!media && !header)
        refusal = "Missing required atoms";
    else if (header)
    {
        if (!isOptionEnabled(DetachedMdatBack))
            refusal = "Detached Mdat Back not enabled";
        else if (!joinDetachedMdatBack(list))
            return ParseFailed;
    }
    else
    {
        if (!isOptionEnabled(DetachedMdatFront))
            refusal = "Detached Mdat Front not enabled";
        else if (!joinDetachedMdatFront(list))
            return ParseFailed;
    }
    if (refusal)
    {
        FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << refusal;
        return ParseFailed;
    }

    // Needs the final FMovieInfo, after any joining. A short read in here throws and makes the
    // whole parse fail in run().
    analyzeMovie();
    dumpList("Final structure", FMovieInfo);
    return ParseComplete;
}

void QTParserNew::analyzeMovie()
{
    for (const auto& atom : FMovieInfo.FTopLevelAtoms)
        analyzeNode(*atom);
    settleFileType();
}

// Visits a node before its children, and siblings in list order, which the handler logic needs: an
// hdlr must be seen before the stsd it describes. Offsets count from the atom's start, so 8 is the
// first byte behind a short header. buildChildTree's depth limit bounds the recursion.
void QTParserNew::analyzeNode(const QuickTimeAtomInfo& node)
{
    const uint64_t p = node.positionInParserView();
    const auto u8 = [&](uint64_t offset) { return readOrThrow<uint8_t>(p + offset); };
    const auto u16 = [&](uint64_t offset) { return Utils::fromBigEndian16(getDataOrThrow(p + offset, 2)); };
    const auto u32 = [&](uint64_t offset) { return Utils::fromBigEndian32(getDataOrThrow(p + offset, 4)); };
    const auto u64 = [&](uint64_t offset) { return Utils::fromBigEndian64(getDataOrThrow(p + offset, 8)); };
    const auto brand = [&](uint64_t offset) {
        const uint32_t code = u32(offset);
        return isValidAtomId(code) ? atomIdentifier(code) : std::string();
    };

    switch (node.FType)
    {
    case fourCC("ftyp"):
    {
        FMovieInfo.FMajorBrand = brand(8);
        FMovieInfo.FCompatibleBrands.clear();
        // The minor version at 12 is no brand.
        const uint64_t end = std::min<uint64_t>(node.FSize, 16 + uint64_t{4} * kMaxListEntries);
        // An ftyp of 24 bytes has brands at 16 and 20. Invalid codes come back empty and are
        // skipped.
        for (uint64_t offset = 16; offset + 4 <= end; offset += 4)
            if (std::string compatible = brand(offset); !compatible.empty())
                FMovieInfo.FCompatibleBrands.insert(std::move(compatible));
        break;
    }
    case fourCC("hdlr"):
    {
        // A QuickTime data handler ("dhlr", inside "minf") names how the media is stored,
        // not what it is: it must not hide the media handler's "soun" from the sample
        // description that follows it.
        if (u32(12) == fourCC("dhlr"))
            break;
        FHandlerType = atomIdentifier(u32(16));
        if (FHandlerType == "vide")
            FMovieInfo.FHasVideo = true;
        else if (FHandlerType == "soun")
            FMovieInfo.FHasAudio = true;
        break;
    }
    case fourCC("mvhd"):
    {
        uint64_t created, modified, duration;
        uint32_t timeScale;
        // Version 1 stores times and duration in 64 bits, which shifts the fields behind them: the
        // time scale is at 28 instead of 20.
        if (u8(8) == 1)
        {
            created = u64(12), modified = u64(20), timeScale = u32(28), duration = u64(32);
        }
        else
        {
            created = u32(12), modified = u32(16), timeScale = u32(20), duration = u32(24);
        }
        // A time at or before the start of 1970 counts as unset, and the modification time steps
        // in; if that is no later either, the creation time stays untouched.
        if (created > kSecondsFrom1904To1970)
            FMovieInfo.FCreationTime = Utils::Time::fromUnixTimeUS(secondsToTimeUS(created - kSecondsFrom1904To1970));
        else if (modified > kSecondsFrom1904To1970)
            FMovieInfo.FCreationTime = Utils::Time::fromUnixTimeUS(secondsToTimeUS(modified - kSecondsFrom1904To1970));
        // Whole seconds and the rest are converted apart: 1500 at scale 600 gives 300 / 600 + 2 =
        // 2.5 seconds. The test also keeps a scale of 0 from dividing by zero.
        if (timeScale && duration)
            FMovieInfo.FDuration = static_cast<float>(duration % timeScale) / static_cast<float>(timeScale) +
                                   static_cast<float>(duration / timeScale);
        break;
    }
    case fourCC("tkhd"):
    {
        // Integer parts of the 16.16 width and height.
        const bool version1 = u8(8) == 1;
        // The first nonzero value wins, so a sound track with width 0 doesn't block the picture's
        // size. 0x02800000 is read as 0x0280 = 640.
        if (!FMovieInfo.FWidth)
            FMovieInfo.FWidth = u16(version1 ? 96 : 84);
        if (!FMovieInfo.FHeight)
            FMovieInfo.FHeight = u16(version1 ? 100 : 88);
        break;
    }
    case fourCC("stsd"):
    {
        const uint32_t count = std::min(u32(12), kMaxListEntries);
        uint64_t entry = p + 16;
        const uint64_t end = node.endInParserView();
        for (uint32_t i = 0; i < count && entry < end; ++i)
        {
            QTAtom64 header;
            if (!readAtomHeader(entry, header))
                throw Utils::DataAccessError{entry, 8};
            if (!isValidAtom(header, end - entry))
                break;
            if (FHandlerType == "soun")
            {
                // The rate is the upper half of a 16.16 value: 0xAC440000 gives 0xAC44 = 44100 Hz.
                // With several entries, the last one stays.
                FMovieInfo.FAudioChannels = Utils::fromBigEndian16(getDataOrThrow(entry + 24, 2));
                FMovieInfo.FAudioSampleRate = Utils::fromBigEndian16(getDataOrThrow(entry + 32, 2));
            }
            entry += header.size();
        }
        break;
    }
    default:
        break;
    }

    for (const auto& child : node.FChildren)
        analyzeNode(*child);
}

void QTParserNew::settleFileType()
{
    const auto hasBrand = [this](const char* prefix) {
        const size_t length = std::strlen(prefix);
        if (FMovieInfo.FMajorBrand.compare(0, length, prefix) == 0)
            return true;
        return std::any_of(FMovieInfo.FCompatibleBrands.begin(), FMovieInfo.FCompatibleBrands.end(),
                           [&](const std::string& b) { return b.compare(0, length, prefix) == 0; });
    };
    FFileType = ftMOV;
    // Rule order beats brand order: major brand mp42 with compatible brand 3gp5 gives ft3GP,
    // because the 3gp rule is tried first.
    const auto rule = std::find_if(std::begin(kBrandRules), std::end(kBrandRules),
                                   [&](const BrandRule& r) { return hasBrand(r.FPrefix); });
    if (rule != std::end(kBrandRules))
        FFileType = rule->FType;
    else if (FMovieInfo.FMajorBrand == "qt  ")
        FMovieInfo.FCompatibleBrands.insert(FMovieInfo.FMajorBrand);

    // Only one medium present turns ftMP4 into ftM4V or ftM4A; with both or neither it stays.
    if (FFileType == ftMP4 && FMovieInfo.FHasVideo != FMovieInfo.FHasAudio)
        FFileType = FMovieInfo.FHasVideo ? ftM4V : ftM4A;
}

}  // namespace FileInf
