/*
 * Turns a byte view holding a TIFF stream into a tree of files, IFDs and tags, and works out where
 * the data it describes ends. parse() reads the header and hands over to parseTree(), which walks
 * the main IFD chain; parseIFDLinkedList() and followPointerTags() then call each other to reach
 * nested IFDs. A stream inside a tag is read by a second TiffParser that uses the first as its
 * view and draws on the same budget. FSeenIFDs keeps one parser from reading an IFD offset twice.
 * The compute functions need the finished tree and give 0 without one.
 */
#include "FileInf/TiffParser.h"
#include "Utils/Saturate.h"

#include "FileInf/TiffIFD.h"
#include "FileInf/TiffTag.h"
#include "FileInf/TiffTags.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ios>
#include <vector>

namespace FileInf
{

namespace
{

using Utils::saturate32;

// Works only while the values of EParseResult rise from complete through incomplete to failed.
EParseResult worse(EParseResult a, EParseResult b)
{
    return std::max(a, b);
}

/// Counts one level of IFD nesting for as long as it lives.
class NestingLevel
{
public:
    explicit NestingLevel(uint32_t& level) : FLevel(level) { ++FLevel; }
    ~NestingLevel() { --FLevel; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    uint32_t& FLevel;
};

/// Reads the elements of a tag's value (offsets or byte counts of strips and tiles) a span at
/// a time. An element that cannot be read is 0. Elements past the end of what the view holds
/// are not asked for at all, so a hostile count costs nothing beyond the data present.
class ElementReader
{
public:
    ElementReader(TiffParser& parser, const TiffTag& tag)
        : FParser(parser), FTag(tag), FSize(tiffFieldTypeSize(tag.FFieldType))
    {
        // The byte size can allow fewer elements than FCount claims, so the smaller of the two
        // counts.
        uint64_t readable = std::min<uint64_t>(tag.FCount, tag.valueByteSize() / FSize);
        if (tag.FValueIsOffset)
        {
            const uint64_t position = tag.absoluteValueOffset();
            const uint64_t viewSize = parser.size();
            // With a view of 1000 bytes, a value at 900 and 4-byte elements, at most 25 are
            // readable, whatever FCount says.
            readable = std::min<uint64_t>(readable,
                                          position < viewSize ? (viewSize - position) / FSize : 0);
        }
        FReadable = readable;
    }

    /// Elements that may be readable; every later one is 0.
    uint64_t readable() const { return FReadable; }

    // Serves elements from a window of FCount elements starting at FFirst, and reloads when index
    // falls outside it. Walking upwards is cheap, since a load runs forward from the index asked
    // for; jumping backwards costs a load each time.
    uint64_t get(uint64_t index)
    {
        if (index >= FReadable)
            return 0;
        if (index < FFirst || index >= FFirst + FCount)
            load(index);
        // A failed load leaves the window empty, so the same test now means that the element
        // cannot be read.
        if (index < FFirst || index >= FFirst + FCount)
            return 0;
        const uint8_t* bytes = FChunk.data() + (index - FFirst) * FSize;
        switch (FSize)
        {
        case 1:
            return bytes[0];
        case 2:
            return FTag.read16(bytes);
        case 4:
            return FTag.read32(bytes);
        default:
            return FTag.read64(bytes);
        }
    }

private:
    static constexpr uint32_t ChunkBytes = 4096;

    void load(uint64_t index)
    {
        // The window is emptied first, so that the early return and the exception below both leave
        // get() with nothing to serve from the old chunk.
        FFirst = index;
        FCount = 0;
        // For 4-byte elements this is 1024 per load; the last load is cut to what remains.
        const uint32_t perChunk = ChunkBytes / FSize;
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(perChunk, FReadable - index));
        // A view that throws is treated like one that returns null: the element becomes 0 and the
        // walk over the array goes on.
        try
        {
            // Offsets stay below valueByteSize(), a 32-bit number.
            const auto offset = static_cast<uint32_t>(index * FSize);
            const uint8_t* data = FTag.getValueData(FParser, offset, count * FSize);
            if (!data)
            {
                count = 1;  // a bad block inside the span: only the element itself is lost
                data = FTag.getValueData(FParser, offset, FSize);
                if (!data)
                    return;
            }
            // Copied: the other array's reads may move the view's buffers.
            FChunk.assign(data, data + count * FSize);
            FCount = count;
        }
        catch (const Utils::DataAccessError&)
        {
        }
    }

    TiffParser& FParser;
    const TiffTag& FTag;
    uint32_t FSize;
    uint64_t FReadable = 0;
    std::vector<uint8_t> FChunk;
    uint64_t FFirst = 0;
    uint64_t FCount = 0;
};

/// The largest offset[i] + length[i] over two parallel arrays, taken only where it fits in
/// 32 bits; 0 when there is none. Each pair read is taken from budget; an exhausted budget
/// ends the walk with what was read.
uint32_t largestEnd(TiffParser& parser, const TiffTag& offsets, const TiffTag& lengths,
                    uint64_t& budget)
{
    ElementReader offsetReader(parser, offsets);
    ElementReader lengthReader(parser, lengths);
    // The longer readable part decides, because an element missing from one array counts as 0
    // while its partner may still be valid.
    const uint64_t count = std::min<uint64_t>(
        offsets.FCount, std::max(offsetReader.readable(), lengthReader.readable()));
    uint64_t largest = 0;
    for (uint64_t i = 0; i < count && budget > 0; ++i, --budget)
    {
        const uint64_t offset = offsetReader.get(i);
        const uint64_t length = lengthReader.get(i);
        uint64_t end;
        // A pair such as 0xFFFFFFF0 + 0x20 ends beyond 32 bits and is skipped, not clamped, so one
        // broken entry cannot push the result to the maximum.
        if (__builtin_add_overflow(offset, length, &end) || end > UINT32_MAX)
            continue;
        largest = std::max(largest, end);
    }
    return static_cast<uint32_t>(largest);
}

}  // namespace

TiffParser::TiffParser(Utils::DataView* view, uint64_t start) : FView(view), FStartOfFileOffset(start)
{
}

// Reads a stream embedded in the data of outer, with start counted in outer's coordinates. The
// budget is the outer one, so nested streams cannot each claim a full allowance, and the nesting
// depth continues from outer's. FSeenIFDs starts empty because offsets in the two streams count
// from different origins. outer must outlive this parser.
TiffParser::TiffParser(TiffParser& outer, uint64_t start)
    : FView(&outer),
      FStartOfFileOffset(start),
      FBudget(outer.FBudget),
      FEmbedding(outer.FEmbedding + 1),
      FNesting(outer.FNesting)
{
}

TiffParser::~TiffParser() = default;

uint64_t TiffParser::absolutePosition(uint64_t offset) const
{
    return FView->absolutePosition(FStartOfFileOffset) + offset;
}

void TiffParser::hint(uint64_t offset)
{
    FView->hint(FStartOfFileOffset + offset);
}

uint32_t TiffParser::blockSize() const
{
    return FView->blockSize();
}

uint64_t TiffParser::blockCount() const
{
    const uint32_t block = FView->blockSize();
    // Only blocks lying wholly before the start are dropped: with 4096-byte blocks and a start of
    // 10000, two go and the one holding the start still counts.
    const uint64_t skipped = block ? FStartOfFileOffset / block : 0;
    const uint64_t count = FView->blockCount();
    return count > skipped ? count - skipped : 0;
}

uint32_t TiffParser::segmentLength() const
{
    return FView->segmentLength();
}

uint64_t TiffParser::segmentStart(uint64_t offset) const
{
    // The view works in its own coordinates, so the start is added on the way in and taken off on
    // the way out.
    return FView->segmentStart(FStartOfFileOffset + offset) - FStartOfFileOffset;
}

const uint8_t* TiffParser::getData(uint64_t offset, uint32_t length)
{
    uint64_t position;
    // A sum that wraps would point back to the beginning of the view, so it is reported as
    // unreadable data instead.
    if (__builtin_add_overflow(FStartOfFileOffset, offset, &position))
        return nullptr;
    return FView->getData(position, length);
}

void TiffParser::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FByteOrder", FByteOrder);
    describer.field("FStartOfFileOffset", FStartOfFileOffset);
}

// Takes signature and byte order together from the first four bytes, then uses that order to read
// the first IFD offset from the next four. The output arguments are left untouched when the method
// returns false.
bool TiffParser::readHeader(ETiffSignature& signature, EByteOrder& byteOrder, uint32_t& firstIFD)
{
    const uint8_t* header = getData(0, 8);
    if (!header)
        return false;
    // Compares four bytes by memcmp because some signatures contain a zero byte, which would end a
    // string comparison early.
    const auto is = [header](const char* bytes) { return std::memcmp(header, bytes, 4) == 0; };
    if (is("II\x2A\0"))
        signature = tsIntel, byteOrder = LSB;
    else if (is("MM\0\x2A"))
        signature = tsMotorola, byteOrder = MSB;
    else if (is("IIRS") || is("IIRO"))
        signature = tsOlympusII, byteOrder = LSB;
    else if (is("MMOR"))
        signature = tsOlympusMM, byteOrder = MSB;
    else if (is("IIU\0"))
        signature = tsPanasonic, byteOrder = LSB;
    else
        return false;
    firstIFD = readUInt32(byteOrder, header + 4);
    return true;
}

void TiffParser::clear()
{
    FRoot.reset();
    FByteOrder = UnknownByteOrder;
    FSeenIFDs.clear();
    FLastChainEnd = 0;
    // An embedded parser runs clear() too, from its own parse(), and must not refill the budget it
    // shares with the outer parser.
    if (FBudget == &FOwnBudget)
        FOwnBudget = Budget{};
}

EParseResult TiffParser::parse()
{
    clear();
    ETiffSignature signature = tsUnknown;
    EByteOrder byteOrder = UnknownByteOrder;
    uint32_t firstIFD = 0;
    if (!readHeader(signature, byteOrder, firstIFD))
        return ParseFailed;
    return parseTree(signature, byteOrder, firstIFD, true);
}

// Builds the tree from a known byte order and first IFD offset, so it also serves streams without
// a header. It does not clear old state on entry: parse() does that first, and parseEmbedded()
// calls it on a fresh parser.
EParseResult TiffParser::parseTree(ETiffSignature signature, EByteOrder byteOrder,
                                   uint32_t firstIFD, bool trailingChains)
{
    try
    {
        // Must be set before any chain is read, since looksLikeIFD() rejects everything while the
        // byte order is unknown.
        FByteOrder = byteOrder;
        FLastChainEnd = 0;
        FRoot = std::make_unique<TiffFile>(signature, byteOrder);
        // The first IFD is named by the header or the caller, so it is read without the
        // looksLikeIFD() test. If it fails there is no tree to keep.
        EParseResult result = parseIFDLinkedList(firstIFD, FRoot.get(), byteOrder, false);
        if (result == ParseFailed)
        {
            clear();
            return ParseFailed;
        }
        if (trailingChains)
        {
            // IFDs linked from nowhere that start right where the known data ends (some raw
            // writers append their own directories behind the image data).
            for (uint32_t chain = 0;; ++chain)
            {
                // Computed anew in each round, because the chain just added can move the end
                // further back in the file.
                const uint32_t end = std::max(computeImageDataEnd(), computeStructureEnd());
                // An end that was already tried means the last round gained nothing, and stopping
                // there keeps the loop from spinning.
                if (FSeenIFDs.count(end) || !looksLikeIFD(end))
                    break;
                // Reached only when yet another plausible IFD is waiting, so the result is marked
                // incomplete.
                if (chain == Limits::MaxTrailingChains)
                {
                    result = ParseIncomplete;
                    break;
                }
                const EParseResult chainResult =
                    parseIFDLinkedList(end, FRoot.get(), byteOrder, true);
                // A failed trailing chain was only a guess and does not spoil the result gathered
                // so far.
                if (chainResult == ParseFailed)
                    break;
                result = worse(result, chainResult);
            }
        }
        return result;
    }
    catch (...)
    {
        // An exception that gets this far discards the whole tree, so the caller has either a
        // usable FRoot or ParseFailed with none.
        clear();
        return ParseFailed;
    }
}

// Tests whether the bytes at offset could be a directory without storing anything or charging the
// budget. The tag count must be non-zero and below the limit, each entry must be present, and each
// must have a type up to tftIFD and a plausible element count. One bad entry is enough to refuse,
// which makes this stricter than readIFD().
bool TiffParser::looksLikeIFD(uint32_t offset)
{
    if (FByteOrder != LSB && FByteOrder != MSB)
        return false;
    const uint8_t* countBytes = getData(offset, 2);
    if (!countBytes)
        return false;
    const uint16_t count = readUInt16(FByteOrder, countBytes);
    if (count == 0 || count >= Limits::MaxTagsPerIFD)
    {
        KX_LOG_THIS(Log::llDebug) << "Doesn't look like an IFD: TagCount " << count;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // Calculated in 64 bits, so an offset near the 4 GiB limit does not wrap round to the
        // start.
        const uint8_t* entry = getData(uint64_t(offset) + 2 + 12 * uint64_t(i), 12);
        if (!entry)
            return false;
        const uint16_t type = readUInt16(FByteOrder, entry + 2);
        const uint32_t elements = readUInt32(FByteOrder, entry + 4);
        if (type > tftIFD)
        {
            KX_LOG_THIS(Log::llDebug) << "Doesn't look like an IFD: Entry " << i << " data type: " << type;
            return false;
        }
        if (elements == 0 || elements > Limits::MaxElementCount)
        {
            KX_LOG_THIS(Log::llDebug) << "Doesn't look like an IFD: Entry " << i
                                      << " element count: " << elements;
            return false;
        }
    }
    return true;
}

// Fills ifd with the entries found at its offset. Invalid entries are kept in FTags and only lower
// the result: nine valid ones out of ten give ParseIncomplete, none gives ParseFailed. The link to
// the next IFD is left to parseIFDLinkedList().
EParseResult TiffParser::readIFD(TiffIFD& ifd)
{
    const uint64_t at = ifd.absoluteOffset();
    const uint16_t count = ifd.read16(getDataOrThrow(at, 2));
    if (count == 0 || count >= Limits::MaxTagsPerIFD)
    {
        KX_LOG_THIS(Log::llInfo) << "IFD at " << std::hex << ifd.FOffset << std::dec
                                 << " tag count " << count << " failed sanity check";
        return ParseFailed;
    }
    if (FBudget->FIFDs == 0 || FBudget->FTags < count)
    {
        KX_LOG_THIS(Log::llInfo) << "IFD at " << std::hex << ifd.FOffset
                                 << " not read: the tree is full";
        return ParseFailed;
    }
    // Memory is taken only once the last entry is known to be there.
    getDataOrThrow(at + 2 + 12 * uint64_t(count - 1), 12);
    // Charged after the checks above, so an IFD that is refused or cut off costs nothing.
    --FBudget->FIFDs;
    FBudget->FTags -= count;

    ifd.FTags.reserve(count);
    uint32_t valid = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* entry = getDataOrThrow(at + 2 + 12 * uint64_t(i), 12);
        auto tag = std::make_unique<TiffTag>(&ifd, ifd.FByteOrder);
        tag->FTag = ifd.read16(entry);
        tag->FFieldType = ifd.read16(entry + 2);
        tag->FCount = ifd.read32(entry + 4);
        std::memcpy(tag->FRawValue, entry + 8, 4);
        // A value of up to four bytes sits in the entry itself: two 16-bit elements fit, while
        // three need six bytes and the field then holds an offset.
        tag->FValueIsOffset = tag->valueByteSize() > 4;
        if (tag->FValueIsOffset)
            tag->FValueOffset = ifd.read32(entry + 8);
        if (tag->isValidEntry())
            ++valid;
        ifd.FTags.push_back(std::move(tag));
    }
    if (valid == count)
        return ParseComplete;
    return valid ? ParseIncomplete : ParseFailed;
}

// Reads the IFD at offset and all that are linked from it into parent->FIFDs, then follows their
// pointer tags. ParseFailed means that the first IFD was unusable and parent is unchanged; trouble
// further along just ends the chain and keeps what was read. An offset seen before counts as
// complete and adds nothing.
EParseResult TiffParser::parseIFDLinkedList(uint32_t offset, TiffNode* parent,
                                            EByteOrder byteOrder, bool checkFirst)
{
    if (FSeenIFDs.count(offset))
        return ParseComplete;
    if (checkFirst && !looksLikeIFD(offset))
        return ParseFailed;
    // Entered before reading, so a pointer inside this IFD that leads back to it is recognised,
    // and an IFD that fails is not tried again.
    FSeenIFDs.insert(offset);
    auto first = std::make_unique<TiffIFD>(parent, byteOrder, offset);
    EParseResult result = readIFD(*first);
    if (result == ParseFailed)
        return ParseFailed;
    // Marks where this chain starts in a list that may already hold IFDs from earlier chains.
    const size_t chainBegin = parent->FIFDs.size();
    parent->FIFDs.push_back(std::move(first));

    // The chain: every next link is a new offset (FSeenIFDs), so the walk ends.
    for (TiffIFD* current = parent->FIFDs.back().get();;)
    {
        // The link follows the last entry: an IFD at 8 with 10 tags takes 122 bytes, so its link
        // is at 130.
        const uint64_t linkAt = current->absoluteOffset() + current->byteSize();
        const uint8_t* link = getData(linkAt, 4);
        // Data that ends before the link is taken as the end of the chain, without lowering the
        // result.
        if (!link)
            break;
        const uint32_t next = current->read32(link);
        if (next == 0xFFFFFFFF)
            break;
        if (next == 0)
        {
            // Remembers where the zero link starts, not where it ends; computeFileEnd() relies on
            // that.
            if (linkAt <= UINT32_MAX)
                FLastChainEnd = std::max(FLastChainEnd, static_cast<uint32_t>(linkAt));
            break;
        }
        const int64_t rootIFD = FRoot ? static_cast<int64_t>(FRoot->FIFDs.size()) - 1 : -1;
        if (FSeenIFDs.count(next))
        {
            KX_LOG_THIS(Log::llInfo) << "Already seen IFD at " << std::hex << next
                                     << " - something is cyclic";
            break;
        }
        FSeenIFDs.insert(next);
        if (!looksLikeIFD(next))
        {
            KX_LOG_THIS(Log::llInfo) << "IFD at " << std::hex << next << " after file IFD "
                                     << rootIFD << " doesn't look like an IFD";
            break;
        }
        auto ifd = std::make_unique<TiffIFD>(parent, byteOrder, next);
        const EParseResult ifdResult = readIFD(*ifd);
        if (ifdResult == ParseFailed)
        {
            KX_LOG_THIS(Log::llInfo) << "IFD at " << std::hex << next << " after file IFD "
                                     << rootIFD << " didn't parse - Stopping file IFD list now";
            break;
        }
        result = worse(result, ifdResult);
        parent->FIFDs.push_back(std::move(ifd));
        current = parent->FIFDs.back().get();
    }

    // The pointer tags of this chain's IFDs. IFDs of the parent read by earlier chains have
    // had theirs followed already; following them again would only find their targets seen.
    const size_t chainEnd = parent->FIFDs.size();
    // Done after the whole chain is read, so the chain claims its own IFDs first and a pointer tag
    // aiming at one of them finds it already seen.
    for (size_t i = chainBegin; i < chainEnd; ++i)
        if (followPointerTags(*parent->FIFDs[i]) != ParseComplete)
            result = ParseIncomplete;
    return result;
}

// Reads what the pointer tags of ifd lead to and hangs it under those tags. Failures come back as
// ParseIncomplete, never ParseFailed, because the IFD itself is already in the tree.
EParseResult TiffParser::followPointerTags(TiffIFD& ifd)
{
    EParseResult result = ParseComplete;
    // Held during the loop, since the calls below can come back here for the IFDs they find; this
    // count is what bounds that recursion.
    NestingLevel level(FNesting);
    for (size_t i = 0; i < ifd.FTags.size(); ++i)
    {
        TiffTag& tag = *ifd.FTags[i];
        const bool subIFDs = tag.isStandardPointer();
        const bool pointer = subIFDs || tag.FTag == 34954 || tag.FTag == 46 || tag.FTag == 37500;
        if (!pointer)
            continue;
        if (FNesting > Limits::MaxNesting)
        {
            KX_LOG_THIS(Log::llInfo) << "Tag " << tag.FTag << " of IFD at " << std::hex
                                     << ifd.FOffset << " not followed: IFDs nested too deep";
            result = ParseIncomplete;
            // Goes on rather than stopping, so every pointer tag passed over at this depth is
            // logged.
            continue;
        }
        EParseResult tagResult;
        if (subIFDs)
            tagResult = parseSubIFDList(tag, false);
        else if (tag.FTag == 34954)
            tagResult = parseSubIFDList(tag, true);
        else if (tag.FTag == 46)
            tagResult = parseEmbeddedExifJPEG(tag);
        else
            tagResult = parseExifMakerNoteTagIFDs(tag);
        if (tagResult != ParseComplete)
            result = ParseIncomplete;
    }
    return result;
}

// Treats the value of tag as a list of 32-bit IFD offsets and reads a chain from each one not yet
// seen. With preCheck, the first offset that does not look like an IFD ends the list, though
// chains read before it stay under the tag.
EParseResult TiffParser::parseSubIFDList(TiffTag& tag, bool preCheck)
{
    // Rounded down to whole offsets: 10 bytes become 8, which is two offsets.
    const uint32_t bytes = tag.valueByteSize() & ~uint32_t(3);
    // The upper limit is also the size of the fixed array below, so it must be checked before
    // copying.
    if (bytes > Limits::MaxSubIFDListBytes || bytes < 4)
        return ParseFailed;
    const uint8_t* data = tag.getValueData(*this, 0, bytes);
    if (!data)
        return ParseFailed;
    // Copied before any IFD is read: those reads may move the view's buffers.
    std::array<uint32_t, Limits::MaxSubIFDListBytes / 4> offsets;
    const uint32_t count = bytes / 4;
    for (uint32_t i = 0; i < count; ++i)
        offsets[i] = tag.read32(data + 4 * i);

    EParseResult result = ParseComplete;
    bool parsedAny = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (FSeenIFDs.count(offsets[i]))
            continue;
        if (preCheck && !looksLikeIFD(offsets[i]))
            return i == 0 ? ParseFailed : ParseIncomplete;
        // The tag becomes the parent, which is how TiffIFD::parentTagId() can later name it.
        const EParseResult chain = parseIFDLinkedList(offsets[i], &tag, tag.FByteOrder, preCheck);
        if (chain != ParseFailed)
            parsedAny = true;
        if (chain != ParseComplete)
            result = ParseIncomplete;
    }
    return parsedAny ? result : ParseFailed;
}

// Reads a TIFF stream inside the value of tag and attaches its root to the tag. start counts from
// the tag's own base. For tsNoHeader the byte order and first IFD come from the caller; otherwise
// the stream's header supplies them and those two arguments are ignored.
EParseResult TiffParser::parseEmbedded(TiffTag& tag, uint32_t start, ETiffSignature signature,
                                       EByteOrder byteOrder, uint32_t firstIFD)
{
    if (FEmbedding + 1 > Limits::MaxEmbedding)
    {
        KX_LOG_THIS(Log::llInfo) << "Stream in tag " << tag.FTag << " at " << std::hex << start
                                 << " not read: streams nested too deep";
        return ParseFailed;
    }
    TiffParser embedded(*this, tag.absoluteBaseOffset() + start);
    const EParseResult result = signature == tsNoHeader
                                    ? embedded.parseTree(signature, byteOrder, firstIFD, false)
                                    : embedded.parse();
    if (result == ParseFailed || !embedded.FRoot)
        return ParseFailed;
    // The root is taken over because the embedded parser dies at the end of this method.
    std::unique_ptr<TiffFile> root = std::move(embedded.FRoot);
    root->FParent = &tag;
    // Added only after parsing. Until then offsets count from the embedded stream, which is what
    // its parser expects; from here on they count from the outer one, so with start 1010 and no
    // other base an IFD at 8 is found at 1018.
    root->FBaseOffset += start;
    tag.FFiles.push_back(std::move(root));
    return result;
}

// Looks for a JPEG that opens with an Exif segment and reads the TIFF stream in it. A value that
// is something else is not an error, so it yields ParseComplete.
EParseResult TiffParser::parseEmbeddedExifJPEG(TiffTag& tag)
{
    if (!tag.FValueIsOffset || tag.valueByteSize() <= 17)
        return ParseComplete;
    const uint8_t* head = nullptr;
    try
    {
        head = tag.getValueData(*this, 0, 20);
    }
    catch (const Utils::DataAccessError&)
    {
        return ParseComplete;
    }
    if (!head)
        return ParseFailed;
    static const uint8_t Soi[4] = {0xFF, 0xD8, 0xFF, 0xE1};
    // The TIFF stream begins at 12: four bytes of markers, two of segment length, then "Exif" and
    // two more bytes.
    if (std::memcmp(head, Soi, 4) != 0 || std::memcmp(head + 6, "Exif", 4) != 0)
        return ParseComplete;
    if (tag.FValueOffset > UINT32_MAX - 12)
        return ParseComplete;
    const EParseResult result =
        parseEmbedded(tag, tag.FValueOffset + 12, tsUnknown, UnknownByteOrder, 0);
    // A stream that does not parse at all is ignored, but one read in part still makes the tree
    // incomplete.
    return result == ParseFailed ? ParseComplete : result;
}

// Recognises a maker note by its first bytes and tries the layouts known for that prefix. A layout
// that fails falls through to later tests and in the end to a plain IFD at the start of the note,
// so the order of the tests matters.
EParseResult TiffParser::parseExifMakerNoteTagIFDs(TiffTag& tag)
{
    if (!tag.FValueIsOffset)
        return ParseComplete;
    std::array<uint8_t, 12> head;
    // Copied because each attempt below reads more data and may move the view's buffers, while
    // later tests still need these bytes.
    std::memcpy(head.data(), getDataOrThrow(tag.absoluteValueOffset(), 12), head.size());
    const auto startsWith = [&head](const char* prefix) {
        return std::memcmp(head.data(), prefix, std::strlen(prefix)) == 0;
    };
    const uint32_t value = tag.FValueOffset;
    // An IFD chain inside the maker note, in the enclosing stream's coordinates.
    const auto chainAt = [&](uint32_t delta) {
        if (value > UINT32_MAX - delta)
            return ParseFailed;
        // The first IFD is checked, since the position is only a guess; a wrong guess is refused
        // before anything is added.
        return parseIFDLinkedList(value + delta, &tag, tag.FByteOrder, true);
    };

    EParseResult result;
    if (startsWith("Nikon"))
    {
        // Newer Nikon notes hold a whole TIFF stream at +10, with offsets relative to it.
        if (((head[10] == 'I' && head[11] == 'I') || (head[10] == 'M' && head[11] == 'M')) &&
            value <= UINT32_MAX - 10)
        {
            result = parseEmbedded(tag, value + 10, tsUnknown, UnknownByteOrder, 0);
            if (result != ParseFailed)
                return result;
        }
        if ((result = chainAt(8)) != ParseFailed)
            return result;
    }
    if (startsWith("OLYMPUS"))
    {
        // An IFD at +12 whose offsets count from the start of the note.
        result = parseEmbedded(tag, value, tsNoHeader, tag.FByteOrder, 12);
        if (result != ParseFailed)
            return result;
    }
    if (startsWith("OLYMP") || startsWith("EPSON"))
        if ((result = chainAt(8)) != ParseFailed)
            return result;
    if (startsWith("AOC"))
        if ((result = chainAt(6)) != ParseFailed)
            return result;
    if (startsWith("SONY DSC "))
        if ((result = chainAt(12)) != ParseFailed)
            return result;
    // These notes are left unread and count as complete; without this test they would go on to the
    // plain IFD attempt below.
    for (const char* opaque : {"FUJIFILM", "MMMMRawC", "IIIICwaR", "MMMMRawT", "IIIITwaR"})
        if (startsWith(opaque))
            return ParseComplete;
    if (startsWith("Panasoni"))
        if ((result = chainAt(12)) != ParseFailed)
            return result;
    if ((result = chainAt(0)) != ParseFailed)
        return result;
    KX_LOG_THIS(Log::llInfo) << "Unsupported MakerNote: "
                             << Utils::escapeNonPrintable(head.data(), 6);
    // An unknown note is no damage to the file, so it does not lower the result.
    return ParseComplete;
}

// Finds the furthest end of any IFD or out-of-line tag value in the tree. Values held inside an
// entry are covered by their IFD. The link behind an IFD is not counted, which computeFileEnd()
// makes up for.
uint32_t TiffParser::computeStructureEnd() const
{
    if (!FRoot)
        return 0;
    uint64_t largest = 0;
    // Depth first over the whole tree; its depth is bounded by the nesting limits.
    std::vector<const TiffNode*> pending{FRoot.get()};
    while (!pending.empty())
    {
        const TiffNode* node = pending.back();
        pending.pop_back();
        if (node->FNodeType == tnIFD)
        {
            const auto* ifd = static_cast<const TiffIFD*>(node);
            largest = std::max(largest, ifd->absoluteOffset() + ifd->byteSize());
        }
        else if (node->FNodeType == tnTag)
        {
            const auto* tag = static_cast<const TiffTag*>(node);
            if (tag->FValueIsOffset)
                largest = std::max(largest, tag->absoluteValueOffset() + tag->valueByteSize());
        }
        for (const auto& child : node->FIFDs)
            pending.push_back(child.get());
        for (const auto& child : node->FFiles)
            pending.push_back(child.get());
        for (const auto& child : node->FTags)
            pending.push_back(child.get());
    }
    // Ends are summed in 64 bits and capped here, so a huge value cannot wrap to a small end.
    return saturate32(largest);
}

// Gives the furthest end of the strips over the IFDs that collectIFDs() lists. It reads offset and
// length arrays from the data and pays for the pairs from the shared budget, so repeated calls use
// it up further.
uint32_t TiffParser::computeStripEnd()
{
    if (!FRoot)
        return 0;
    std::vector<TiffIFD*> ifds;
    FRoot->collectIFDs(ifds);
    uint32_t largest = 0;
    for (TiffIFD* ifd : ifds)
    {
        // A flat search keeps the pair within one IFD; a recursive one could match offsets with
        // the lengths of a nested image.
        const TiffTag* stripOffsets = ifd->findTag(273, false);
        const TiffTag* stripLengths = ifd->findTag(279, false);
        // Only the counts must agree. The types may differ, as with 32-bit offsets and 16-bit
        // lengths, because each reader uses its own element size.
        if (stripOffsets && stripLengths && stripOffsets->FCount == stripLengths->FCount)
            largest = std::max(largest, largestEnd(*this, *stripOffsets, *stripLengths, FBudget->FElementReads));
    }
    return largest;
}

// Extends the strip result with tiles and with the block described by tags 513 and 514, going over
// the same IFDs again.
uint32_t TiffParser::computeImageDataEnd()
{
    if (!FRoot)
        return 0;
    uint32_t largest = computeStripEnd();
    std::vector<TiffIFD*> ifds;
    FRoot->collectIFDs(ifds);
    for (TiffIFD* ifd : ifds)
    {
        const TiffTag* tileOffsets = ifd->findTag(324, false);
        const TiffTag* tileLengths = ifd->findTag(325, false);
        if (tileOffsets && tileLengths && tileOffsets->FCount == tileLengths->FCount &&
            tileOffsets->FFieldType == tileLengths->FFieldType)
            largest = std::max(largest, largestEnd(*this, *tileOffsets, *tileLengths, FBudget->FElementReads));

        const TiffTag* thumbnail = ifd->findTag(513, false);
        const TiffTag* thumbnailLength = ifd->findTag(514, false);
        uint32_t offset = 0;
        uint32_t length = 0;
        // Both values must sit in their entries. An offset of 4000 and a length of 1500 give an
        // end of 5500.
        if (thumbnail && thumbnailLength && thumbnail->FFieldType == thumbnailLength->FFieldType &&
            thumbnail->FCount == thumbnailLength->FCount && !thumbnail->FValueIsOffset &&
            !thumbnailLength->FValueIsOffset && thumbnail->getUInt(*this, offset) &&
            thumbnailLength->getUInt(*this, length))
        {
            const uint64_t end = uint64_t(offset) + length;
            if (end <= UINT32_MAX)
                largest = std::max(largest, static_cast<uint32_t>(end));
        }
    }
    return largest;
}

uint32_t TiffParser::computeFileEnd()
{
    uint32_t end = std::max(computeStructureEnd(), computeImageDataEnd());
    // The closing zero link of the last chain is then the last thing in the file.
    if (FLastChainEnd != 0 && end == FLastChainEnd)
        end += 4;
    return end;
}

}  // namespace FileInf
