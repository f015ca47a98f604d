/*
 * Finds places where a QuickTime or MP4 file may start and works out which parts of the source
 * belong to it. The handler searches for atom types and creates an analyzer for an offset. The
 * analyzer's assembleFile reads top-level atoms from position 0 into a LogicalFile, then chooses
 * an assembly routine by which of movie header and media data that walk found. An ambiguous result
 * keeps the LogicalFile in FFile, which choosePlacement needs to weigh the possible placements.
 * Failed reads surface as exceptions, which both of these methods turn into a failure or an empty
 * choice.
 */
#include "ContentRecognition/QuickTime/DefragContentHandlerQuickTime.h"

#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleAnalyzer.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataViewSearchDb.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ContentRecognition::QuickTime
{

using FileInf::QTAtomTypes::fourCC;

namespace
{

// Being the largest value, it loses every std::min against a real position, so searches can start
// from it. It is also compared with section lengths and logical positions that may be unknown.
constexpr uint64_t kNoAtom = ~uint64_t(0);
// Must stay a power of two, because windowEnd rounds with kKeyWindow - 1 as a bit mask.
constexpr uint64_t kKeyWindow = uint64_t(4) << 20;

// Highest byte first, as the type stands in the file, so memcmp works whatever the byte order of
// the host.
std::array<uint8_t, 4> keyBytes(uint32_t key)
{
    return {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
}

/// The end of the search window that begins at from: the next multiple of 4 MiB, plus 4 so
/// that a key ending there is still found.
uint64_t windowEnd(uint64_t from, uint64_t to)
{
    // From 5 MiB the sum is 9 MiB, rounded down to 8 MiB, and the window ends at 8 MiB + 4.
    // Windows thus fall on the same borders wherever a search began.
    const uint64_t end = Utils::saturatingAdd(Utils::saturatingAdd(from, kKeyWindow) & ~(kKeyWindow - 1), 4);
    return std::min(end, to);
}

/// Whether one of the keys starts at data.
bool holdsKey(const uint8_t* data, const std::array<uint8_t, 4>* keys, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        if (std::memcmp(data, keys[k].data(), 4) == 0)
            return true;
    }
    return false;
}

#if defined(__SSE2__)
/// findAnyKey's first bytes for N keys: 32 starts at a time, a start compared with the keys
/// only where its first and last bytes match some key's, which rejects nearly every position
/// of media data at once. Answers the first start below starts - 31 that holds a key, or the
/// first start it has not looked at (a multiple of 32).
template <size_t N>
size_t findAnyKeyWide(const uint8_t* data, size_t starts, const std::array<uint8_t, 4>* keys)
{
    __m128i first[N], last[N];
    for (size_t k = 0; k < N; ++k) {
        first[k] = _mm_set1_epi8(static_cast<char>(keys[k][0]));
        last[k] = _mm_set1_epi8(static_cast<char>(keys[k][3]));
    }
    // Bit n of the answer is set when byte n equals a key's first byte and byte n + 3 the last
    // byte of that same key. The second load reaches at + 18, three bytes further than the first.
    const auto hits = [&](const uint8_t* at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3));
        __m128i found = _mm_and_si128(_mm_cmpeq_epi8(a, first[0]), _mm_cmpeq_epi8(b, last[0]));
        for (size_t k = 1; k < N; ++k)
            found = _mm_or_si128(found, _mm_and_si128(_mm_cmpeq_epi8(a, first[k]), _mm_cmpeq_epi8(b, last[k])));
        return static_cast<uint32_t>(_mm_movemask_epi8(found));
    };
    size_t i = 0;
    // With starts = length - 3, the condition means i + 35 <= length. The furthest load covers i +
    // 19 to i + 34, so nothing behind the data is read.
    for (; i + 32 <= starts; i += 32) {
        // The second half's bits go to the upper 16, so bit order is position order. Clearing the
        // lowest set bit each round tries candidates in ascending order: a mask of binary 10100
        // gives positions 2 and 4.
        for (uint32_t mask = hits(data + i) | hits(data + i + 16) << 16; mask != 0; mask &= mask - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            // The mask vouches for two of the four bytes: "mxxt" gets this far for the key "mdat"
            // and is rejected here.
            if (holdsKey(data + at, keys, N))
                return at;
        }
    }
    return i;
}
#endif

/// The first position in data[0, length) at which one of the keys starts and lies wholly
/// inside, else length.
size_t findAnyKey(const uint8_t* data, size_t length, const std::array<uint8_t, 4>* keys, size_t count)
{
    // Shorter data cannot hold a key, and length - 3 would wrap below for lengths under 3.
    if (length < 4)
        return length;
    const size_t starts = length - 3;
    size_t i = 0;
#if defined(__SSE2__)
    // The key count must be a template argument, so each supported count has its own call. Other
    // counts are left entirely to the plain loop below.
    if (count == 1)
        i = findAnyKeyWide<1>(data, starts, keys);
    else if (count == 2)
        i = findAnyKeyWide<2>(data, starts, keys);
    else if (count == 3)
        i = findAnyKeyWide<3>(data, starts, keys);
#endif
    // Takes the starts the wide search left over, or confirms its hit at i at once. For length 100
    // there are 97 starts: the wide search covers 0 to 95, this loop 96.
    for (; i < starts; ++i) {
        if (holdsKey(data + i, keys, count))
            return i;
    }
    return length;
}

}  // namespace

// --- Handler ----------------------------------------------------------------------------------

uint64_t DefragContentHandlerQuickTime::findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to)
{
    static const uint32_t keys[] = {fourCC("mdat"), fourCC("ftyp"), fourCC("moov")};
    // Searched at the type field, 4 bytes behind the atom's start.
    const uint64_t total = view.size();
    uint64_t start = Utils::saturatingAdd(from, 4);
    // The limit applies to type fields, which lie 4 bytes behind the atom starts that to bounds.
    // With to = 1000 in a view of 5000 bytes it becomes 1004; where fewer than 4 bytes follow, it
    // stays at to.
    const uint64_t end = to <= total && total - to >= 4 ? to + 4 : to;
    while (start < end) {
        const uint64_t stop = windowEnd(start, end);
        uint64_t best = kNoAtom;
        // Every key is tried before answering, since a later key may start earlier. Searching
        // window by window keeps a key that is absent from being sought through the whole range
        // while another has a near hit.
        for (const uint32_t key : keys) {
            const std::array<uint8_t, 4> bytes = keyBytes(key);
            // Atom starts in [start - 4, stop - 4): each window takes the starts the last one
            // left, so no key is lost across a window's border.
            const uint64_t found =
                findAlignedPattern(view, bytes.data(), 4, 4, start - 4, stop - 4);
            best = std::min(best, found);
        }
        if (best != kNoAtom)
            return best;
        start = stop;
    }
    return kNoAtom;
}

std::shared_ptr<DefragContentAnalyzer> DefragContentHandlerQuickTime::createAnalyzer(uint64_t offset)
{
    auto analyzer = std::make_shared<DefragContentAnalyzerQuickTime>(
        FManager->view(), offset, FMaxSpan, allocationUnitAt(offset));
    analyzer->setVerbose(FVerbose);
    analyzer->setAllocationUnitKnown(allocationUnitKnownAt(offset));
    return analyzer;
}

void DefragContentHandlerQuickTime::registerSearchKeys(const std::shared_ptr<Utils::DataViewSearchDb>& searchDb)
{
    // The types pnot and wide are registered although findNextHeader does not look for them. The
    // length of 4 leaves out the literal's terminating zero.
    for (const char* key : {"mdat", "moov", "ftyp", "pnot", "wide"})
        searchDb->registerPattern(reinterpret_cast<const uint8_t*>(key), 4);
}

// --- Analyzer: reads, searches, assembly ------------------------------------------------------

DefragContentAnalyzerQuickTime::DefragContentAnalyzerQuickTime(Utils::DataView* source, uint64_t offset,
                                                               uint64_t maxSpan, uint32_t allocationUnit)
    : DefragContentAnalyzer(source, offset, maxSpan, allocationUnit)
{
}

DefragContentAnalyzerQuickTime::~DefragContentAnalyzerQuickTime() = default;

void DefragContentAnalyzerQuickTime::describe(Log::ObjectDescriber& describer) const
{
    DefragContentAnalyzer::describe(describer);
    describer.field("FFileTypeId", int(FFileTypeId));
}

// Tries the base class first and, if it returns null, copies the range together from one piece per
// segment. The joined bytes live in FJoined, so such a pointer holds only until the next joined
// read replaces them. A caller that needs two ranges at once must copy the first.
const uint8_t* DefragContentAnalyzerQuickTime::getData(uint64_t offset, uint32_t length)
{
    if (const uint8_t* data = DefragContentAnalyzer::getData(offset, length))
        return data;
    constexpr uint32_t maximumJoin = 1 << 16;
    const uint64_t total = size();
    const uint64_t segment = segmentLength();
    // Testing offset >= total first keeps total - offset from wrapping. A segment length of zero
    // would leave no way to split the range.
    if (length == 0 || length > maximumJoin || segment == 0 || offset >= total || total - offset < length)
        return nullptr;
    FJoined.resize(length);
    uint32_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        // Bytes left in the segment that holds at: with segments of 100 and a segment start of
        // 200, position 250 leaves 50.
        const uint64_t left = segmentStart(at) + segment - at;
        // At least one byte is taken, so the loop advances even if the segment has nothing left at
        // this position.
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, std::max<uint64_t>(left, 1)));
        const uint8_t* data = DefragContentAnalyzer::getData(at, piece);
        if (!data)
            return nullptr;
        std::memcpy(FJoined.data() + done, data, piece);
        done += piece;
    }
    return FJoined.data();
}

Atom64 DefragContentAnalyzerQuickTime::readAtomHeader(uint64_t position)
{
    return QuickTime::readAtomHeader(*this, position);
}

// Answers nullopt where the view is too short for the header, so that walks can end without an
// exception; a failing read inside the view can still throw. With 12 bytes left, a size field of
// 20 yields a header, while a size field of 1 yields none.
std::optional<Atom64> DefragContentAnalyzerQuickTime::headerAt(uint64_t position)
{
    const uint64_t total = size();
    if (position >= total || total - position < 8)
        return std::nullopt;
    // A 64-bit size needs 8 bytes more; without them there is no atom here.
    if (Utils::fromBigEndian32(getDataOrThrow(position, 4)) == 1 && total - position < 16)
        return std::nullopt;
    return readAtomHeader(position);
}

uint64_t DefragContentAnalyzerQuickTime::scanForAnyKey(std::initializer_list<uint32_t> keys,
                                                       uint64_t from, uint64_t to)
{
    // Room for four keys, which is the most a caller can search for at once: the loop below
    // ignores further ones.
    std::array<std::array<uint8_t, 4>, 4> bytes{};
    size_t count = 0;
    for (const uint32_t key : keys) {
        if (count < bytes.size())
            bytes[count++] = keyBytes(key);
    }
    // An index attached to the source answers every key from positions found once for all
    // analyzers; without one, the window is read once for all keys.
    const std::shared_ptr<Utils::DataViewSearchDb> index = FView->getSearchDb();
    // An index over another view would answer with positions that mean nothing here, so it counts
    // only when it belongs to this very view.
    const bool indexed = index && index->view() == FView;
    while (from < to) {
        const uint64_t stop = windowEnd(from, to);
        uint64_t best = kNoAtom;
        if (!indexed) {
            best = searchKeysOnce(bytes.data(), count, from, stop);
        } else {
            for (size_t k = 0; k < count; ++k) {
                // Behind a hit of an earlier key only an earlier start would change the answer.
                const uint64_t end = best == kNoAtom ? stop : std::min(stop, best + 3);
                // The range ends 3 bytes behind the best hit so that a 4-byte key must start
                // before it: with best = 100 the end is 103, which fits a key at 99 but not one at
                // 100.
                best = std::min(best, scanFor(bytes[k].data(), 4, from, end));
            }
        }
        if (best != kNoAtom)
            return best;
        // Without this exit the last window would repeat forever, since from would become to - 3,
        // still below to.
        if (stop >= to)
            break;
        // The next window starts 3 bytes early: a key that straddles this window's end lies
        // wholly in the next one.
        from = stop - 3;
    }
    return kNoAtom;
}

// Tests all keys in a single pass over each segment and returns the earliest hit. A segment that
// cannot be read ends the search with kNoAtom, so positions behind it are not looked at.
uint64_t DefragContentAnalyzerQuickTime::searchKeysOnce(const std::array<uint8_t, 4>* keys, size_t count,
                                                        uint64_t from, uint64_t to)
{
    to = std::min(to, size());
    const uint64_t segment = segmentLength();
    if (segment == 0)
        return kNoAtom;
    uint64_t position = from;
    while (position < to && to - position >= 4) {
        // The piece runs to the end of the position's segment (the view serves it whole).
        uint64_t into = position - segmentStart(position);
        // Keeps segment - into above zero, so that the piece is not empty and the position moves
        // on.
        if (into >= segment)
            into = 0;
        // With segments of 1000 bytes, position 2300 lies 300 into its segment and the piece takes
        // the remaining 700, unless to comes sooner.
        const auto piece = static_cast<uint32_t>(std::min(segment - into, to - position));
        // Calls the base class directly, which keeps these large reads away from the copying in
        // getData.
        const uint8_t* data = DefragContentAnalyzer::getData(position, piece);
        if (!data)
            return kNoAtom;
        const size_t found = findAnyKey(data, piece, keys, count);
        if (found < piece)
            return position + found;
        // Keys that begin in the piece's last 3 bytes end in the next one: read joined.
        const uint64_t pieceEnd = position + piece;
        // If a piece ends at 3000, keys at 2997 to 2999 straddle the border, and these starts are
        // checked one at a time. They come after the piece's own hits, which lie at 2996 or
        // before, so the earliest position still wins. Capping at piece keeps a very short piece
        // from going back before position.
        for (uint64_t at = pieceEnd - std::min<uint64_t>(piece, 3); at < pieceEnd && to - at >= 4; ++at) {
            const uint8_t* joined = getData(at, 4);
            // A null joined read skips just this start; the others are still tried.
            for (size_t k = 0; joined && k < count; ++k) {
                if (std::memcmp(joined, keys[k].data(), 4) == 0)
                    return at;
            }
        }
        position = pieceEnd;
    }
    return kNoAtom;
}

// Judges by the first four bytes behind the 8-byte header of the ftyp atom. Whatever is not
// recognised as MP4 counts as MOV, including a file without a unique ftyp.
FileInf::EFileType DefragContentAnalyzerQuickTime::fileTypeOfBrand(const LogicalFile& file)
{
    const std::shared_ptr<AtomInformation> ftyp = file.findUniqueChild(fourCC("ftyp"));
    if (!ftyp)
        return FileInf::ftMOV;
    const uint64_t length = ftyp->section().logicalLength();
    // An "ftyp" too short for a brand names none.
    if (length == kNoAtom || length < 11)
        return FileInf::ftMOV;
    // A length of 11 leaves 3 brand bytes, enough to test for "mp4" and nothing else; longer atoms
    // give 4.
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(length - 8, 4));
    const uint8_t* brand = getDataOrThrow(ftyp->section().sourceBegin() + 8, count);
    // Comparing three bytes accepts "mp41" and "mp42" alike.
    if (std::memcmp(brand, "mp4", 3) == 0)
        return FileInf::ftMP4;
    if (count < 4)
        return FileInf::ftMOV;
    // ISO base media and AVC brands are MP4 files as well.
    if (std::memcmp(brand, "isom", 4) == 0 || std::memcmp(brand, "avc1", 4) == 0 ||
        (std::memcmp(brand, "iso", 3) == 0 && brand[3] >= '2' && brand[3] <= '9'))
        return FileInf::ftMP4;
    return FileInf::ftMOV;
}

namespace
{

/// Where the file's bytes come from: (logical begin, logical end, source begin) pieces.
struct Piece
{
    uint64_t FBegin = 0;
    uint64_t FEnd = 0;
    uint64_t FSource = 0;
};

// Lays the extents end to end in their order: source ranges 1000 to 1100 and 5000 to 5050 become
// logical 0 to 100 from 1000 and 100 to 150 from 5000.
std::vector<Piece> piecesOf(const Utils::ExtentSet& extents)
{
    std::vector<Piece> pieces;
    uint64_t logical = 0;
    for (const Utils::Extent& extent : extents) {
        pieces.push_back(Piece{logical, logical + extent.size(), extent.begin()});
        logical += extent.size();
    }
    return pieces;
}

/// The logical ranges the placements disagree on, and a byte either side of every break of
/// every placement: the samples there are all that can tell them apart. Ascending, merged.
std::vector<Utils::Extent> disputedRanges(const std::vector<Utils::ExtentSet>& placements)
{
    std::vector<Utils::Extent> ranges;
    // Needs at least one placement, which choosePlacement ensures. Comparing the others with the
    // first is enough: where two placements differ, at least one differs from the first.
    const std::vector<Piece> first = piecesOf(placements.front());
    for (const Utils::ExtentSet& placement : placements) {
        const std::vector<Piece> pieces = piecesOf(placement);
        // The first piece begins the file and is no break, hence i = 1. A break at logical 100
        // gives the range 99 to 101, the last byte before it and the first behind it.
        for (size_t i = 1; i < pieces.size(); ++i)
            ranges.emplace_back(pieces[i].FBegin - 1, pieces[i].FBegin + 1);
        // Both walked together: where the same logical bytes come from different places.
        size_t a = 0, b = 0;
        while (a < first.size() && b < pieces.size()) {
            const uint64_t begin = std::max(first[a].FBegin, pieces[b].FBegin);
            const uint64_t end = std::min(first[a].FEnd, pieces[b].FEnd);
            // Source minus logical begin is the shift of a piece, and equal shifts mean equal
            // source bytes. If one placement breaks from source 1100 to 5000 at logical 100 and
            // another from 1080 to 4980 at logical 80, the shifts are 1000 against 4900 for
            // logical 80 to 100, which is disputed, and 4900 for both from 100 on.
            if (begin < end && first[a].FSource - first[a].FBegin != pieces[b].FSource - pieces[b].FBegin)
                ranges.emplace_back(begin, end);
            (first[a].FEnd <= pieces[b].FEnd ? a : b)++;
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Utils::Extent& x, const Utils::Extent& y) { return x.begin() < y.begin(); });
    std::vector<Utils::Extent> merged;
    for (const Utils::Extent& range : ranges) {
        // Relies on the sorting above. Ranges that merely touch are joined too: 80 to 100 and 99
        // to 101 become 80 to 101.
        if (!merged.empty() && range.begin() <= merged.back().end())
            merged.back() = Utils::Extent(merged.back().begin(), std::max(merged.back().end(), range.end()));
        else
            merged.push_back(range);
    }
    return merged;
}

}  // namespace

DefragContentAnalyzerQuickTime::PlacementChoice DefragContentAnalyzerQuickTime::choosePlacement(
    const std::vector<Utils::ExtentSet>& placements)
{
    try {
        // FFile is set when assembleFile ends ambiguous; without it there are no samples to check
        // placements against.
        if (!FFile || placements.empty())
            return {};
        if (!FChecker) {
            // Built on first use and kept for later calls, so its state carries over from one set
            // of placements to the next.
            FChecker = std::make_unique<SampleAnalyzer>(this, FFile, FVerbose, FAllocationUnit, FMaxSpan);
            FChecker->setGrid(FAllocationUnitKnown, start());
        }
        if (!FChecker->isAnalyzable())
            return {};
        const std::vector<Utils::Extent> ranges = disputedRanges(placements);
        PlacementChoice chosen;
        size_t right = 0;
        for (size_t i = 0; i < placements.size(); ++i) {
            // Decoding is tried just for placements that passed the first check. Broken is the one
            // verdict that rejects; any other lets the placement count as right.
            if (!FChecker->readsRight(placements[i], ranges) ||
                FChecker->decodes(placements[i], ranges) == PlacementDecoder::EVerdict::Broken)
                continue;
            // A second placement that reads right: the samples cannot single one out, and the
            // others need not be read (nor spend the movie's decode budget).
            if (right++ == 0) {
                chosen = PlacementChoice{i, true};
                continue;
            }
            // The index of the first match stays as the choice. If placements 1 and 2 both read
            // right, the answer is 1, not singled out; if just 1 does, it is 1, singled out.
            chosen.FSingledOut = false;
            KX_LOG_THIS(Log::llInfo) << "Several placements read right" << Log::kv("Placements", placements.size())
                                     << Log::kv("SecondAt", i);
            break;
        }
        return chosen;
    } catch (const std::exception& error) {
        KX_LOG_THIS(Log::llWarning) << "Placement check failed: " << Log::kv("Exception", error.what());
    }
    return {};
}

uint8_t DefragContentAnalyzerQuickTime::assembleFile()
{
    FFileTypeId = FileInf::ftMP4;
    // FVerified is derived from this flag after the assembly, so a value left from an earlier run
    // must not carry over.
    FUnchecked = false;
    const uint64_t absolute = absolutePosition(0);
    // Declared outside the try block so that the handlers below can still log what had been built.
    std::shared_ptr<LogicalFile> file;
    try {
        KX_LOG_THIS(Log::llInfo) << std::hex << "Assembly begin: " << Log::kv("AbsolutePos", absolute);
        file = buildFileHeadFromAtoms();
        if (!file) {
            KX_LOG_THIS(Log::llInfo) << std::hex << "Assembly end, failure: " << Log::kv("AbsolutePos", absolute);
            return Failed;
        }
        // canAppendFileHeadAtom sets this position when it refuses an mdat that has no acceptable
        // atom behind it.
        const bool candidateSet = file->FCandidateMdatPositionInSource != kNoAtom;
        bool assembled = true;
        // The order of the branches matters, since later ones rely on earlier ones having failed.
        // An ftyp and moov followed by a refused mdat go to the second branch, an ftyp with a
        // refused mdat to the sixth. A refused mdat at position 0 leaves no children and goes to
        // the fourth. An ftyp alone matches none and fails.
        if (file->hasMoovAndMediaData()) {
            // The head list holds the movie header and the media data.
        } else if (file->hasMoov() && candidateSet) {
            assembled = assembleFileHaveMoovHaveMdatHeader(file);
        } else if (file->hasMoov()) {
            assembled = assembleFileHaveMoovMissMdat(file);
        } else if (candidateSet && file->children().empty()) {
            assembled = assembleFileReverseOrder(file);
        } else if (file->hasMediaData()) {
            assembled = assembleFileMissMoovHaveMdat(file);
        } else if (candidateSet) {
            assembled = assembleFileMissMoovHaveMdatHeader(file);
        } else {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Can't handle " << Log::kv("AbsolutePos", absolute)
                                        << Log::kv("File", file);
            return Failed;
        }
        if (!assembled || file->sampleLimitExceeded()) {
            KX_LOG_THIS(Log::llInfo) << std::hex << "Assembly end, failure: " << Log::kv("AbsolutePos", absolute);
            return Failed;
        }
        FFileTypeId = fileTypeOfBrand(*file);
        FLayout = file->layout();
        // Media data that no sample checked is only as good as carving: whether in one run of
        // the source or rebuilt from several places, nothing confirmed it.
        FVerified = !FUnchecked;
        if (FLayout.isComplete()) {
            KX_LOG_THIS(Log::llInfo) << std::hex << "Assembly end, exact: " << Log::kv("AbsolutePos", absolute)
                                     << Log::kv("File", file);
            return Exact;
        }
        KX_LOG_THIS(Log::llInfo) << std::hex << "Assembly end, ambiguous: " << Log::kv("AbsolutePos", absolute)
                                 << Log::kv("File", file);
        // The file is kept for choosePlacement. The exact and failed paths leave FFile untouched.
        FFile = file;
        return Ambiguous;
    } catch (const std::exception& error) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Assembly end, exception: " << Log::kv("AbsolutePos", absolute)
                                    << Log::kv("File", file) << Log::kv("Exception", error.what());
    } catch (...) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Assembly end, exception: " << Log::kv("AbsolutePos", absolute)
                                    << Log::kv("File", file);
    }
    // The exception may have come after the brand was read, so the default type is restored.
    FFileTypeId = FileInf::ftMP4;
    return Failed;
}

// --- Top-level atom lists ---------------------------------------------------------------------

std::shared_ptr<AtomInformation> DefragContentAnalyzerQuickTime::createTopLevelAtomInformation(uint64_t position)
{
    const std::optional<Atom64> header = headerAt(position);
    if (!header || !isValidTopLevelAtom(*header, position, size())) {
        if (FVerbose) {
            if (header) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Not a valid top level atom: " << Log::kv("Atom", *header);
            } else {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Not a valid top level atom: "
                                          << Log::kv("PositionInSource", position);
            }
        }
        return nullptr;
    }
    auto atom = std::make_shared<AtomInformation>(this, position);
    return finishTopLevelAtom(atom);
}

std::shared_ptr<AtomInformation>
DefragContentAnalyzerQuickTime::createTopLevelAtomInformation(const FileLayoutSection& section)
{
    // Here the caller's section sets the bounds instead of the header's size. The header must
    // still be valid, and its size must fit between position and the end of the view.
    const uint64_t position = section.sourceBegin();
    const std::optional<Atom64> header = headerAt(position);
    if (!header || !isValidTopLevelAtom(*header, position, size())) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Not a valid top level atom: " << Log::kv("Section", section);
        }
        return nullptr;
    }
    auto atom = std::make_shared<AtomInformation>(this, section);
    return finishTopLevelAtom(atom);
}

std::shared_ptr<AtomInformation>
DefragContentAnalyzerQuickTime::finishTopLevelAtom(const std::shared_ptr<AtomInformation>& atom)
{
    atom->setVerbose(FVerbose);
    if (ContainerAtomTypes.contains(atom->identifier()) && !atom->parseChildren()) {
        // A movie header whose tracks parsed is kept although some other child (user data
        // with a private identifier, say) did not: its bytes are the movie's all the same.
        const bool tracksParsed = atom->identifier() == fourCC("moov") &&
                                  atom->hasChildOfType(fourCC("trak"));
        if (!tracksParsed) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Contents of atom could not be parsed: "
                                          << Log::kv("Info", atom);
            }
            return nullptr;
        }
    }
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Created atom information: " << Log::kv("Info", atom);
    }
    return atom;
}

std::shared_ptr<LogicalFile> DefragContentAnalyzerQuickTime::buildFileHeadFromAtoms()
{
    // A bad first header gives null, which means no file at all. If the header is good but its
    // contents do not parse, the result is an empty file instead, which assembleFile rejects as a
    // case it cannot handle.
    const std::optional<Atom64> first = headerAt(0);
    if (!first || !isValidTopLevelAtom(*first, size())) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "First atom isn't valid: "
                                      << Log::kv("Atom", first.value_or(Atom64()));
        }
        return nullptr;
    }
    auto file = std::make_shared<LogicalFile>(this);
    file->setVerbose(FVerbose);
    uint64_t logicalPosition = 0;
    std::shared_ptr<AtomInformation> atom = createTopLevelAtomInformation(0);
    while (atom) {
        FileLayoutSection& section = atom->section();
        // Each atom's logical begin is the logical end of the one before it, starting from 0. Once
        // that end is unknown, later atoms are left without one.
        if (logicalPosition != kNoAtom)
            section.setParentBegin(logicalPosition);
        if (!canAppendFileHeadAtom(file, atom)) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex
                                          << "Could not append atom information, ending file head atom list: "
                                          << Log::kv("PositionInSource", section.sourceBegin())
                                          << Log::kv("Info", atom);
            }
            break;
        }
        file->insertChildAtom(atom);
        // The next atom is expected right behind this one in the source. Both ends are read before
        // atom is replaced, because section refers into the old one.
        const uint64_t position = section.sourceEnd();
        logicalPosition = section.parentEnd();
        atom = createTopLevelAtomInformation(position);
        if (!atom && FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex
                                      << "Could not create atom information, ending file head atom list: "
                                      << Log::kv("PositionInSource", position);
        }
    }
    return file;
}

// Decides from the children already in the file, so it must run before the atom is inserted. For
// an mdat it also looks ahead, and it may record a candidate position in the file as a side
// effect.
bool DefragContentAnalyzerQuickTime::canAppendFileHeadAtom(const std::shared_ptr<LogicalFile>& file,
                                                           const std::shared_ptr<AtomInformation>& atom)
{
    const uint32_t type = atom->identifier();
    if (UniqueAtomTypes.contains(type) && file->hasChildOfType(type)) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Already have atom of same type, cannot append another: "
                                      << Log::kv("Info", atom) << Log::kv("File", file);
        }
        return false;
    }
    if (type == fourCC("ftyp")) {
        if (!file->children().empty()) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex
                                          << "ftyp must be first atom, cannot append atom information: "
                                          << Log::kv("Info", atom) << Log::kv("File", file);
            }
            return false;
        }
        return true;
    }
    if (type != fourCC("mdat"))
        return true;

    const FileLayoutSection& section = atom->section();
    // A logical length of 8 is a bare header without media data, so there is nothing that could be
    // fragmented.
    if (section.logicalLength() == 8) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Empty mdat, appending as is: " << Log::kv("Info", atom)
                                      << Log::kv("File", file);
        }
        return true;
    }
    const std::shared_ptr<AtomInformation> last = file->lastChild();
    // Several mdat atoms are accepted in a fragmented movie, where a moof precedes each further
    // one. This refusal sets no candidate position.
    if (file->hasMediaData() && (!last || last->identifier() != fourCC("moof"))) {
        KX_LOG_THIS(Log::llWarning) << std::hex
                                    << "Second mdat without preceding moof, cannot append atom information: "
                                    << Log::kv("Info", atom) << Log::kv("File", file);
        return false;
    }
    // Unbroken media data is followed by an atom the list would take; anything else means
    // that it breaks, or that it is the last atom of the chain.
    const uint64_t next = section.sourceEnd();
    try {
        const std::optional<Atom64> header = headerAt(next);
        if (header && header->ID != fourCC("mdat") && header->ID != fourCC("ftyp") &&
            isValidTopLevelAtom(*header, next, size())) {
            // The follower serves the test alone: it is neither parsed nor inserted. As it is not
            // an mdat, the nested call returns before reaching this lookahead, so the recursion
            // ends after one step. For ftyp, mdat, moov, the moov is acceptable and the mdat is
            // therefore taken.
            auto follower = std::make_shared<AtomInformation>(this, next);
            if (canAppendFileHeadAtom(file, follower)) {
                if (FVerbose) {
                    KX_LOG_THIS(Log::llTrace) << std::hex << "Unfragmented mdat, can append atom information: "
                                              << Log::kv("Info", atom) << Log::kv("File", file);
                }
                return true;
            }
        }
    } catch (const std::exception&) {
        // Unreadable bytes behind the media data: it counts as broken.
    }
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex
                                  << "mdat is fragmented or last in chain, setting potential mdat offset: "
                                  << Log::kv("Info", atom);
    }
    // An mdat that ends exactly at the end of the view lands here as well, since no header follows
    // it. assembleFile picks its routine by this position.
    file->FCandidateMdatPositionInSource = section.sourceBegin();
    return false;
}

bool DefragContentAnalyzerQuickTime::buildFileTailFromAtoms(const std::shared_ptr<LogicalFile>& file,
                                                            uint64_t position)
{
    while (true) {
        // Read anew each round, because every inserted atom lengthens the layout.
        const uint64_t logicalPosition = file->layout().logicalLength();
        const std::shared_ptr<AtomInformation> atom = createTopLevelAtomInformation(position);
        if (!atom) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Ending final atom list, could not create atom. "
                                          << Log::kv("PositionInSource", position) << Log::kv("File", file);
            }
            break;
        }
        if (logicalPosition != kNoAtom)
            atom->section().setParentBegin(logicalPosition);
        if (!canAppendFileTailAtom(file, atom)) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Ending final atom list, could not append atom. "
                                          << Log::kv("PositionInSource", position) << Log::kv("Info", atom)
                                          << Log::kv("File", file);
            }
            break;
        }
        file->insertChildAtom(atom);
        // The sum saturates instead of wrapping to a low position, and headerAt then finds no atom
        // there, which ends the loop.
        position = Utils::saturatingAdd(position, atom->section().logicalLength());
    }
    const uint64_t end = file->layout().sourceEnd();
    return end != kNoAtom && position > end;
}

bool DefragContentAnalyzerQuickTime::canAppendFileTailAtom(const std::shared_ptr<LogicalFile>& file,
                                                           const std::shared_ptr<AtomInformation>& atom)
{
    // Stricter than the head list: ftyp and mdat are refused outright, even the empty mdat that
    // the head would take. A refused atom ends the tail.
    const uint32_t type = atom->identifier();
    if (UniqueAtomTypes.contains(type) && file->hasChildOfType(type)) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Already have atom of same type, cannot append atom information: "
                                    << Log::kv("Info", atom) << Log::kv("File", file);
        return false;
    }
    if (type == fourCC("ftyp")) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "ftyp should be first, cannot append atom information: "
                                    << Log::kv("Info", atom) << Log::kv("File", file);
        return false;
    }
    if (type == fourCC("mdat")) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "mdat cannot be appended as tail: " << Log::kv("Info", atom)
                                    << Log::kv("File", file);
        return false;
    }
    return true;
}

}  // namespace ContentRecognition::QuickTime
