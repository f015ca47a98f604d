/*
 * Reads the atoms below one QuickTime trak atom into plain fields and tables that SampleCollection
 * later combines. initFromTrakAtom clears the object and descends through tkhd, mdia, minf and
 * stbl; a step that finds a required child missing or unusable returns false, and its callers pass
 * that up. All steps share the source view and the scratch buffer behind read, so a pointer from
 * read holds only until the next read and its fields must be decoded or copied first. Table counts
 * are checked against a limit and the atom's length before memory is reserved for them.
 */
#include "ContentRecognition/QuickTime/TrackInformation.h"

#include "ContentRecognition/QuickTime/AtomHeader.h"
#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataAccessError.h"
#include "Utils/DataView.h"

#include <algorithm>
#include <cstring>

namespace ContentRecognition::QuickTime
{

namespace
{

using FileInf::QTAtomTypes::fourCC;
using Atom = std::shared_ptr<AtomInformation>;

/// Table entries read per block.
constexpr uint32_t kTableBlock = 0x10000;
/// Decoder configurations larger than this are not kept (parameter sets take a few KiB).
constexpr uint64_t kMaximumDecoderConfig = 0x10000;

// The names are indexed by the enum's numeric value. A value past the end is printed as a number,
// such as "(EVideoFormat) 7", instead of reading outside the array.
template <class E>
void describeEnum(E value, const char* const* names, size_t count, const char* type,
                  Log::ObjectDescriber& describer)
{
    if (value < count) {
        describer.value(names[value]);
        return;
    }
    describer.value(std::string("(") + type + ") " + std::to_string(unsigned(value)));
}

// The caller passes the sentinel that reset stores in fields of this width, so a field not parsed
// yet shows as "Invalid" and not as a huge number.
void describeNumber(Log::ObjectDescriber& d, std::string_view name, uint64_t value, uint64_t invalid)
{
    if (value == invalid)
        d.field(name, "Invalid");
    else
        d.field(name, value);
}

// Position of the atom's first header byte. Adding 12 to it skips size and type (8 bytes) and
// version and flags (4 bytes).
uint64_t begin(const AtomInformation& atom) { return atom.section().sourceBegin(); }

}  // namespace

void describe(EMediaTrackHandler value, Log::ObjectDescriber& describer)
{
    // The order must follow the enumerators' values, because describeEnum uses the value as the
    // index. The same holds for the two lists below.
    static const char* const names[] = {"UNKNOWN", "Video", "Sound", "Hint", "Null", "Generic"};
    describeEnum(value, names, std::size(names), "EMediaTrackHandler", describer);
}

void describe(EVideoFormat value, Log::ObjectDescriber& describer)
{
    static const char* const names[] = {"UNKNOWN", "AVC1", "JPEG"};
    describeEnum(value, names, std::size(names), "EVideoFormat", describer);
}

void describe(EAudioFormat value, Log::ObjectDescriber& describer)
{
    static const char* const names[] = {"UNKNOWN", "MP4A", "TWOS", "SOWT"};
    describeEnum(value, names, std::size(names), "EAudioFormat", describer);
}

void VideoSampleDescription::describe(Log::ObjectDescriber& describer) const
{
    describer.field("CompressorName", CompressorName);
    describer.field("Format", Format);
}

void AudioSampleDescription::describe(Log::ObjectDescriber& describer) const
{
    describer.field("ChannelCount", ChannelCount);
    describer.field("SampleSize", SampleSize);
    describer.field("SampleRate", SampleRate);
    describer.field("Format", Format);
}

void SampleChunkMapEntry::describe(Log::ObjectDescriber& describer) const
{
    describer.field("SamplesPerChunk", SamplesPerChunk);
    describer.field("SampleDescriptionIndex", SampleDescriptionIndex);
}

void TrackInformation::reset()
{
    FTrackId = Invalid32;
    FTrackDuration = Invalid64;
    FWidth = FHeight = Invalid32;
    FMediaDuration = Invalid64;
    FTimeScale = Invalid32;
    FComponentType.clear();
    FComponentSubType.clear();
    FTrackHandler = mthUnknown;
    FVideoSampleDescriptions.clear();
    FAudioSampleDescriptions.clear();
    FSampleChunkMap.clear();
    FSampleSizes.clear();
    FChunkOffsets.clear();
    FSyncSamples.clear();
    // Kept apart from the list, because an empty list can also come from an stss atom that was
    // present but unusable.
    FHasSyncSamples = false;
}

void TrackInformation::describe(Log::ObjectDescriber& d) const
{
    describeNumber(d, "FTrackId", FTrackId, Invalid32);
    describeNumber(d, "FTrackDuration", FTrackDuration, Invalid64);
    describeNumber(d, "FWidth", FWidth, Invalid32);
    describeNumber(d, "FHeight", FHeight, Invalid32);
    describeNumber(d, "FMediaDuration", FMediaDuration, Invalid64);
    describeNumber(d, "FTimeScale", FTimeScale, Invalid32);
    d.field("FComponentType", FComponentType);
    d.field("FComponentSubType", FComponentSubType);
    d.field("FTrackHandler", FTrackHandler);
    d.field("FVideoSampleDescriptions", FVideoSampleDescriptions);
    d.field("FAudioSampleDescriptions", FAudioSampleDescriptions);
    d.field("FSampleChunkMap", FSampleChunkMap);
    d.field("FSampleSizes", FSampleSizes);
    d.field("FChunkOffsets", FChunkOffsets);
}

// Returns length contiguous bytes, either straight from the view or assembled in FScratch. A later
// call may overwrite or reallocate the scratch buffer, so callers must not hold the pointer across
// another read. Failure is reported by an exception, which initFromTrakAtom turns into false.
const uint8_t* TrackInformation::read(uint64_t position, uint32_t length)
{
    // Rejects an empty span and one whose end would wrap past 64 bits. Callers that may have
    // nothing to read must therefore test for zero first.
    if (length == 0 || position > ~uint64_t(0) - length)
        throw Utils::DataAccessError{position, length};
    if (const uint8_t* data = FSource->getData(position, length))
        return data;
    // The view serves spans within one segment: copy the pieces.
    FScratch.resize(length);
    uint32_t done = 0;
    while (done < length) {
        const uint64_t at = position + done;
        const uint64_t segment = FSource->segmentLength();
        // Bytes from here to the end of the current segment. With segments of 0x1000 bytes,
        // reading 16 bytes at 0x0FF8 takes 8 from the first segment and 8 from the next. A segment
        // length of 0 means no division, so the whole rest is asked for at once.
        const uint64_t left = segment == 0 ? length - done
                                           : FSource->segmentStart(at) + segment - at;
        // At least one byte is requested, so the loop advances or the view throws; a piece of 0
        // would loop forever.
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(length - done, std::max<uint64_t>(left, 1)));
        std::memcpy(FScratch.data() + done, FSource->getDataOrThrow(at, piece), piece);
        done += piece;
    }
    return FScratch.data();
}

// True means that the required atoms were found and parsed. Exceptions from short or unreadable
// data end here, so a caller sees a plain false.
bool TrackInformation::initFromTrakAtom(const std::shared_ptr<AtomInformation>& trak)
{
    // The object can be reused for another track: without this, old map entries would clash with
    // new ones in parseStsc, and optional data such as sync samples would carry over.
    reset();
    try {
        const Atom tkhd = trak->findUniqueChild(fourCC("tkhd"));
        if (!tkhd) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Missing tkhd in " << Log::kv("Info", trak);
            reset();
            return false;
        }
        if (!parseTkhd(tkhd)) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not parse " << Log::kv("ChildAtom", tkhd);
            reset();
            return false;
        }
        const Atom mdia = trak->findUniqueChild(fourCC("mdia"));
        if (!mdia) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Missing mdia in " << Log::kv("Info", trak);
            reset();
            return false;
        }
        // The descent ends here: parseMdia reaches the sample tables through parseMinf, so its
        // result covers everything below mdia as well.
        if (parseMdia(mdia))
            return true;
        KX_LOG_THIS(Log::llWarning) << std::hex << "Could not parse " << Log::kv("ChildAtom", mdia);
        reset();
        return false;
    } catch (...) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Exception parsing " << Log::kv("Info", trak);
        return false;
    }
}

// The version decides the layout: version 1 stores the two timestamps and the duration in 64 bits,
// which moves the later fields. Other versions are refused because their offsets are not known
// here.
bool TrackInformation::parseTkhd(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    const AtomFullBox32 header = readFullBox32(*FSource, begin(*atom));
    if (header.Version == 0) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << "tkhd v0";
        }
        // Relative to b, two 4-byte timestamps put the track ID at 8; a reserved word follows it,
        // so the duration is at 16.
        const uint8_t* b = read(begin(*atom) + 12, 80);
        FTrackId = Utils::fromBigEndian32(b + 8);
        FTrackDuration = Utils::fromBigEndian32(b + 16);
        // Width and height are stored as 16.16 fixed point and kept that way: 1920 pixels reads as
        // 0x07800000.
        FWidth = Utils::fromBigEndian32(b + 72);
        FHeight = Utils::fromBigEndian32(b + 76);
        return true;
    }
    if (header.Version == 1) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << "tkhd v1";
        }
        // The wider timestamps add 8 bytes before the track ID (8 becomes 16), and the wider
        // duration adds 4 more before the width (72 becomes 84).
        const uint8_t* b = read(begin(*atom) + 12, 92);
        FTrackId = Utils::fromBigEndian32(b + 16);
        FTrackDuration = Utils::fromBigEndian64(b + 24);
        FWidth = Utils::fromBigEndian32(b + 84);
        FHeight = Utils::fromBigEndian32(b + 88);
        return true;
    }
    KX_LOG_THIS(Log::llWarning) << std::hex << "Unsupport tkhd version: " << Log::kv("atom", header);
    return false;
}

// Runs the steps in table order and stops at the first child that is missing or fails. All three
// children are required, and parseMinf comes last because it does the bulk of the work.
bool TrackInformation::parseMdia(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    struct Step
    {
        // A reference to the array keeps the literal's length, four characters and the terminator,
        // in the type that is handed to fourCC.
        const char (&type)[5];
        bool (TrackInformation::*parse)(const Atom&);
        const char* missing;
    };
    const Step steps[] = {{"mdhd", &TrackInformation::parseMdhd, "Missing mdhd in "},
                          {"hdlr", &TrackInformation::parseHdlr, "Missing hdlr in "},
                          {"minf", &TrackInformation::parseMinf, "Missing minf in "}};
    for (const Step& step : steps) {
        const Atom child = atom->findUniqueChild(fourCC(step.type));
        if (!child) {
            KX_LOG_THIS(Log::llWarning) << std::hex << step.missing << Log::kv("Info", atom);
            return false;
        }
        // Each step is a pointer to a member function, so it has to be called through this.
        if (!(this->*step.parse)(child)) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not parse " << Log::kv("ChildAtom", child);
            return false;
        }
    }
    return true;
}

bool TrackInformation::parseMdhd(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    const AtomFullBox32 header = readFullBox32(*FSource, begin(*atom));
    if (header.Version == 0) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << "mdhd v0";
        }
        const uint8_t* b = read(begin(*atom) + 12, 16);
        // Two 4-byte timestamps come first. The duration counts units of the time scale: 450000 at
        // a scale of 90000 is 5 seconds.
        FTimeScale = Utils::fromBigEndian32(b + 8);
        FMediaDuration = Utils::fromBigEndian32(b + 12);
        return true;
    }
    if (header.Version == 1) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << "mdhd v1";
        }
        // With 8-byte timestamps the time scale moves from 8 to 16, and the duration behind it
        // takes 8 bytes instead of 4.
        const uint8_t* b = read(begin(*atom) + 12, 28);
        FTimeScale = Utils::fromBigEndian32(b + 16);
        FMediaDuration = Utils::fromBigEndian64(b + 20);
        return true;
    }
    KX_LOG_THIS(Log::llWarning) << std::hex << "Unsupport mdhd version: " << Log::kv("atom", header);
    return false;
}

bool TrackInformation::parseHdlr(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    // Two of the four-character codes are kept, but the whole 20 bytes must be readable for the
    // atom to be accepted.
    const uint8_t* b = read(begin(*atom) + 12, 20);
    FComponentType.assign(reinterpret_cast<const char*>(b), 4);
    // Stored for information, for example "vide" or "soun". The handler that steers parsing is
    // derived in parseMinf from the media header atom, not from this text.
    FComponentSubType.assign(reinterpret_cast<const char*>(b + 4), 4);
    return true;
}

// Determines the kind of media from the header atom that is present, then parses the sample table
// to match. The kind must be known first, because sample descriptions are laid out differently for
// video and sound.
bool TrackInformation::parseMinf(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    static const std::pair<uint32_t, EMediaTrackHandler> handlers[] = {
        {fourCC("vmhd"), mthVideo}, {fourCC("smhd"), mthSound}, {fourCC("hmhd"), mthHint},
        {fourCC("gmhd"), mthGeneric}, {fourCC("nmhd"), mthNull}};
    FTrackHandler = mthUnknown;
    // The first match in list order wins: a minf with both vmhd and gmhd is treated as video.
    for (const auto& [type, handler] : handlers) {
        if (atom->hasChildOfType(type)) {
            FTrackHandler = handler;
            break;
        }
    }
    if (FTrackHandler == mthUnknown) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "No known media handler in " << Log::kv("Info", atom);
        return false;
    }
    const Atom stbl = atom->findUniqueChild(fourCC("stbl"));
    if (!stbl) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "No sample table in " << Log::kv("Info", atom);
        return false;
    }
    // Video and sound read their descriptions first and go on to the common tables if that
    // succeeds. For hint, generic and null tracks both first conditions are false, so
    // parseStblCommon alone decides and no descriptions are stored.
    if ((FTrackHandler == mthVideo && !parseStblVideo(stbl)) ||
        (FTrackHandler == mthSound && !parseStblSound(stbl)) || !parseStblCommon(stbl)) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Could not parse " << Log::kv("Child", stbl);
        return false;
    }
    return true;
}

bool TrackInformation::parseStblVideo(const Atom& atom)
{
    if (!parseStblDescriptions(atom, &TrackInformation::parseStsdVideo))
        return false;
    // The atom is optional and its result does not decide the outcome. Without it FHasSyncSamples
    // stays false, which by the file format means that each sample is a sync sample.
    if (const Atom stss = atom->findUniqueChild(fourCC("stss")))
        parseStss(stss);
    return true;
}

bool TrackInformation::parseStblSound(const Atom& atom)
{
    return parseStblDescriptions(atom, &TrackInformation::parseStsdSound);
}

// Finds the stsd atom and hands it to the parser for the media kind, so the missing-atom and
// failure handling is written once for video and sound.
bool TrackInformation::parseStblDescriptions(const Atom& atom, bool (TrackInformation::*parseStsd)(const Atom&))
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    const Atom stsd = atom->findUniqueChild(fourCC("stsd"));
    if (!stsd) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "No stsd in " << Log::kv("Info", atom);
        return false;
    }
    if (!(this->*parseStsd)(stsd)) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Could not parse " << Log::kv("Child", stsd);
        return false;
    }
    return true;
}

// Walks the atoms between child and end and puts the decoder configuration into config. If several
// atoms supply one, the last replaces the earlier ones. Unknown atoms are logged and skipped, so
// they do not reject the track.
void TrackInformation::walkSampleEntryChildren(uint64_t child, uint64_t end, bool video,
                                               std::vector<uint8_t>& config)
{
    // Compared by subtraction, which cannot wrap once child is below end. Fewer than 8 bytes left
    // cannot hold another header.
    while (child < end && end - child >= 8) {
        const uint8_t* b = read(child, 8);
        Atom64 header;
        header.Size32 = Utils::fromBigEndian32(b);
        header.ID = Utils::fromBigEndian32(b + 4);
        // A size below a header would not advance (or crawl byte by byte): the walk ends.
        if (header.Size32 < 8)
            return;
        // A child that claims more than its parent has is cut off: one at 100 with size 500 and an
        // end of 300 gets the body from 108 to 300. Both the loop condition and the size test
        // guarantee 8 bytes, so the subtractions below stay non-negative.
        const uint64_t bodyEnd = std::min<uint64_t>(end, child + header.Size32);
        if (header.ID == fourCC("avcC") || header.ID == fourCC("hvcC")) {
            // The record is kept for video and up to the size limit. Otherwise it is passed over
            // without a log entry, and config stays as it was.
            if (video && bodyEnd - child - 8 <= kMaximumDecoderConfig) {
                const auto length = static_cast<uint32_t>(bodyEnd - child - 8);
                // An atom with an empty body must not reach read, which throws on a length of 0;
                // the null range gives an empty config.
                const uint8_t* body = length == 0 ? nullptr : read(child + 8, length);
                config.assign(body, body + length);
            }
        } else if (header.ID == fourCC("esds")) {
            config = decoderSpecificInfo(child + 8, bodyEnd);
        } else if (!video && header.ID == fourCC("wave")) {
            // QuickTime's sound extension: "frma", the format's own atoms ("esds"), a
            // terminator; only its "esds" is kept.
            for (uint64_t inner = child + 8; inner < bodyEnd && bodyEnd - inner >= 8;) {
                // These children are walked by the same rules as the outer ones, but within the
                // bounds of the wave atom.
                const uint8_t* h = read(inner, 8);
                const uint32_t size = Utils::fromBigEndian32(h);
                // Ends the inner walk alone; the outer one goes on behind the wave atom using that
                // atom's own size.
                if (size < 8)
                    break;
                if (Utils::fromBigEndian32(h + 4) == fourCC("esds"))
                    config = decoderSpecificInfo(inner + 8, std::min<uint64_t>(bodyEnd, inner + size));
                inner += size;
            }
        } else if (!video || header.ID != fourCC("colr")) {
            // A colr atom is expected in video entries and skipped quietly; in a sound entry it is
            // logged like other unknown atoms.
            KX_LOG_THIS(Log::llWarning)
                << std::hex
                << (video ? "Unhandled video sample entry child atom "
                          : "Unhandled audio sample entry child atom ")
                << Log::kv("AtomSampleEntryChild", header);
        }
        // Advances by the stated size, not the cut-off one. A child that overruns the parent
        // therefore moves past end and finishes the walk.
        child += header.Size32;
    }
}

// Steps through three nested descriptors and returns a copy of the innermost payload. An
// unexpected tag, a size that does not fit, or a payload that is empty or too large gives an empty
// vector, so a track without usable configuration is still accepted. Read errors are still thrown.
std::vector<uint8_t> TrackInformation::decoderSpecificInfo(uint64_t body, uint64_t end)
{
    // A full box: version and flags, then ES_Descriptor (tag 3) holding
    // DecoderConfigDescriptor (tag 4) holding DecoderSpecificInfo (tag 5). Each descriptor's
    // size is coded in up to four bytes of seven bits.
    uint64_t at = body + 4;
    // Reads one tag and its size and moves the shared position to the first payload byte. It
    // returns false when the header or the payload would pass the end.
    const auto descriptor = [&](uint8_t& tag, uint64_t& size) {
        if (at >= end || end - at < 2)
            return false;
        tag = read(at, 1)[0];
        ++at;
        size = 0;
        // The top bit says that another size byte follows. The bytes 0x81 0x02 give 1 << 7 | 2 =
        // 130, and the padded form 0x80 0x80 0x80 0x22 gives 34. Four bytes of seven bits keep the
        // size below 2^28.
        for (int i = 0; i < 4; ++i) {
            if (at >= end)
                return false;
            const uint8_t b = read(at, 1)[0];
            ++at;
            size = size << 7 | (b & 0x7F);
            if ((b & 0x80) == 0)
                break;
        }
        return size <= end - at;
    };
    uint8_t tag = 0;
    uint64_t size = 0;
    // The 3 bytes required are the stream's 16-bit ID and the flags byte, which are read and
    // skipped next.
    if (!descriptor(tag, size) || tag != 3 || size < 3)
        return {};
    const uint8_t flags = read(at + 2, 1)[0];
    at += 3;
    // Optional fields of ES_Descriptor: a stream dependence, a URL, an OCR stream.
    if (flags & 0x80)
        at += 2;
    // The URL is a length byte followed by that many characters. The position is tested first
    // because the skip before it may already have reached the end; later overruns are caught by
    // the next descriptor call.
    if ((flags & 0x40) && at < end)
        at += 1 + uint64_t(read(at, 1)[0]);
    if (flags & 0x20)
        at += 2;
    // The 13 bytes are the fixed fields before the nested descriptor: object type (1), stream type
    // and buffer size (4), and the maximum and average bit rates (4 each).
    if (!descriptor(tag, size) || tag != 4 || size < 13)
        return {};
    at += 13;
    // Size 0 is excluded here because read would throw on it, and the upper limit bounds the copy
    // made below.
    if (!descriptor(tag, size) || tag != 5 || size == 0 || size > kMaximumDecoderConfig)
        return {};
    const uint8_t* info = read(at, static_cast<uint32_t>(size));
    // Copied out, since the pointer may refer to the scratch buffer that the next read reuses.
    return std::vector<uint8_t>(info, info + size);
}

namespace
{

/// The end of a sample entry's children: its own end, never past its stsd atom.
uint64_t entryEnd(uint64_t position, uint32_t entrySize, const AtomInformation& stsd)
{
    const uint64_t stsdEnd = stsd.section().sourceEnd();
    // Comparing with the space left avoids a wrapping sum. An entry at 1000 with size 200 in an
    // stsd ending at 1100 ends at 1100. A position already past the stsd yields an end below it,
    // so the child walk does nothing.
    return position > stsdEnd || entrySize > stsdEnd - position ? stsdEnd : position + entrySize;
}

}  // namespace

// Stores one description per entry. An unknown format is logged and still stored, so that the
// numbering of the entries behind it stays right.
bool TrackInformation::parseStsdVideo(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    // The entry count follows the 12 bytes of full-box header, and the first entry follows the
    // count at 16.
    const uint32_t count = Utils::fromBigEndian32(read(begin(*atom) + 12, 4));
    if (count > MaximumSampleDescriptions) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Too many entries: " << Log::kv("Info", atom)
                                    << Log::kv("NumberOfEntries", count);
        return false;
    }
    uint64_t position = begin(*atom) + 16;
    // Numbered from 1, as the description indexes in the sample-to-chunk table are.
    for (uint32_t i = 1; i <= count; ++i) {
        // A video entry has 86 bytes of fixed fields, its own size and type included; child atoms
        // start right behind them.
        const uint8_t* e = read(position, 86);
        const uint32_t entrySize = Utils::fromBigEndian32(e);
        VideoSampleDescription description;
        description.FormatCode.assign(reinterpret_cast<const char*>(e + 4), 4);
        const uint32_t format = Utils::fromBigEndian32(e + 4);
        if (format == fourCC("avc1"))
            description.Format = vfAvc1;
        else if (format == fourCC("jpeg"))
            description.Format = vfJpeg;
        else {
            KX_LOG_THIS(Log::llWarning) << "Unhandled video format " << description.FormatCode;
        }
        // The name is a counted string in a 32-byte field: one length byte and at most 31
        // characters. A stated length of 200 is cut to 31, which keeps the copy inside the field.
        const uint8_t nameLength = e[50];
        description.CompressorName.assign(reinterpret_cast<const char*>(e + 51),
                                          std::min<uint8_t>(nameLength, 31));
        // The walk calls read again, which may invalidate e. The fields needed from the entry, its
        // size included, have been copied by now.
        walkSampleEntryChildren(position + 86, entryEnd(position, entrySize, *atom), true, description.DecoderConfig);
        // Moved into the map after the walk has filled in DecoderConfig.
        FVideoSampleDescriptions[i] = std::move(description);
        // The next entry's position would wrap around 64 bits, so parsing stops with the
        // descriptions found so far.
        if (position > ~uint64_t(0) - entrySize)
            break;
        position += entrySize;
    }
    return true;
}

// Works like parseStsdVideo, except that the length of the fixed fields, and so the start of the
// children, depends on the entry's version.
bool TrackInformation::parseStsdSound(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    const uint32_t count = Utils::fromBigEndian32(read(begin(*atom) + 12, 4));
    if (count > MaximumSampleDescriptions) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Too many entries: " << Log::kv("Info", atom)
                                    << Log::kv("NumberOfEntries", count);
        return false;
    }
    uint64_t position = begin(*atom) + 16;
    for (uint32_t i = 1; i <= count; ++i) {
        // Reads the longest supported form, 52 bytes, before the version is known. The fields used
        // below lie within the first 36, which both forms share.
        const uint8_t* e = read(position, 52);
        const uint32_t entrySize = Utils::fromBigEndian32(e);
        AudioSampleDescription description;
        description.FormatCode.assign(reinterpret_cast<const char*>(e + 4), 4);
        const uint32_t format = Utils::fromBigEndian32(e + 4);
        const uint16_t version = Utils::fromBigEndian16(e + 16);
        description.ChannelCount = Utils::fromBigEndian16(e + 24);
        description.SampleSize = Utils::fromBigEndian16(e + 26);
        // The rate is 16.16 fixed point and kept raw: 48000 Hz reads as 0xBB800000.
        description.SampleRate = Utils::fromBigEndian32(e + 32);
        if (format == fourCC("mp4a"))
            description.Format = afMp4a;
        else if (format == fourCC("twos"))
            description.Format = afTwos;
        else if (format == fourCC("sowt"))
            description.Format = afSowt;
        else {
            KX_LOG_THIS(Log::llWarning) << "Unhandled audio format " << description.FormatCode;
        }
        // The children follow the entry's fields: 36 bytes of them in version 0 (the ISO form
        // of "mp4a"), 52 in version 1.
        if (version == 0)
            walkSampleEntryChildren(position + 36, entryEnd(position, entrySize, *atom), false, description.DecoderConfig);
        else if (version == 1)
            walkSampleEntryChildren(position + 52, entryEnd(position, entrySize, *atom), false, description.DecoderConfig);
        else {
            // Without a known layout the children cannot be located. The description is still
            // stored with its basic fields, but without a decoder configuration.
            KX_LOG_THIS(Log::llWarning) << "Audio sample entry version " << version << " not supported";
        }
        FAudioSampleDescriptions[i] = std::move(description);
        if (position > ~uint64_t(0) - entrySize)
            break;
        position += entrySize;
    }
    return true;
}

// Parses the tables that each kind of track needs: the chunk map, the sample sizes and the chunk
// offsets. All three must be there, as SampleCollection needs them together to place a sample in
// the file.
bool TrackInformation::parseStblCommon(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    const Atom stsc = atom->findUniqueChild(fourCC("stsc"));
    if (!stsc) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "No stsc in " << Log::kv("Info", atom);
        return false;
    }
    if (!parseStsc(stsc)) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Could not parse " << Log::kv("Child", stsc);
        return false;
    }

    // Exactly one of two alternatives, each parsed by its own step.
    struct Pair
    {
        const char (&first)[5];
        const char (&second)[5];
        bool (TrackInformation::*parseFirst)(const Atom&);
        bool (TrackInformation::*parseSecond)(const Atom&);
        const char* both;
        const char* neither;
    };
    const Pair pairs[] = {
        {"stsz", "stz2", &TrackInformation::parseStsz, &TrackInformation::parseStz2,
         "Both stsz and stz2 in ", "No stsz or stz2 in "},
        {"stco", "co64", &TrackInformation::parseStco, &TrackInformation::parseCo64,
         "Both stco and co64 in ", "No stco or co64 in "}};
    // Sizes first, then offsets. Each round accepts one atom of the pair and calls the parser that
    // belongs to it.
    for (const Pair& pair : pairs) {
        const Atom first = atom->findUniqueChild(fourCC(pair.first));
        const Atom second = atom->findUniqueChild(fourCC(pair.second));
        // With both forms present there is no telling which one is valid, so the track is refused
        // rather than one being picked.
        if (first && second) {
            KX_LOG_THIS(Log::llWarning) << std::hex << pair.both << Log::kv("Info", atom);
            return false;
        }
        if (!first && !second) {
            KX_LOG_THIS(Log::llWarning) << std::hex << pair.neither << Log::kv("Info", atom);
            return false;
        }
        if (first && !(this->*pair.parseFirst)(first)) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not parse " << Log::kv("Child1", first);
            return false;
        }
        if (second && !(this->*pair.parseSecond)(second)) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not parse " << Log::kv("Child2", second);
            return false;
        }
    }
    return true;
}

// Checks that a table of count entries stays below its limit and fits the atom, before the caller
// reserves memory or reads it. fixed is the number of body bytes before the entries. Ten stsc
// entries behind an 8-byte header need 8 + 4 + 4 + 12 * 10 = 136 bytes.
bool TrackInformation::checkTable(const AtomInformation& atom, uint64_t count, uint64_t limit,
                                  uint64_t fixed, uint64_t entrySize)
{
    // Tested before the product is formed, because the limit is what keeps the multiplication
    // below from overflowing.
    if (count > limit) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Too many entries: " << Log::kv("Info", atom)
                                    << Log::kv("NumberOfEntries", count);
        return false;
    }
    // count is at most 2^25 and an entry 12 bytes: no wrap.
    if (atom.headerLength() + 4 + fixed + entrySize * count > atom.section().logicalLength()) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Data doesn't fit in container: "
                                    << Log::kv("Info", atom) << Log::kv("NumberOfEntries", count);
        return false;
    }
    return true;
}

// Hands the entries to take one at a time, in file order. The pointer is valid during that call
// alone, as the next block may reuse the buffer. The callback cannot stop the loop early.
void TrackInformation::readTable(uint64_t position, uint64_t count, uint32_t entrySize,
                                 const std::function<void(const uint8_t*)>& take)
{
    // With a count of 0 nothing is read, which matters because read rejects an empty span.
    while (count > 0) {
        // Whole entries per block, so none is split: 12-byte entries go 5461 to a block (65532
        // bytes), and 10000 of them take blocks of 5461 and 4539. This also limits the scratch
        // buffer to one block.
        const uint64_t entries = std::min<uint64_t>(count, kTableBlock / entrySize);
        const uint8_t* block = read(position, static_cast<uint32_t>(entries * entrySize));
        for (uint64_t i = 0; i < entries; ++i)
            take(block + i * entrySize);
        position += entries * entrySize;
        count -= entries;
    }
}

// The tables' bodies start after a full-box header of 12 bytes, or 20 with a 64-bit size; the
// space checks count that header as headerLength + 4.

bool TrackInformation::parseStsc(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    // Uses the atom's real header length, so that a header with a 64-bit size is skipped correctly
    // too.
    const uint64_t body = begin(*atom) + atom->headerLength() + 4;
    const uint32_t count = Utils::fromBigEndian32(read(body, 4));
    if (!checkTable(*atom, count, MaximumSampleToChunkEntries, 4, 12))
        return false;
    // The callback cannot leave readTable, so this flag makes it ignore the entries after the
    // first repetition.
    bool repeated = false;
    uint32_t repeatedChunk = 0;
    readTable(body + 4, count, 12, [&](const uint8_t* b) {
        if (repeated)
            return;
        // Each entry opens a run of chunks: (1, 10, 1) followed by (5, 4, 1) means 10 samples in
        // each of chunks 1 to 4 and 4 samples from chunk 5 on, all with description 1.
        const uint32_t firstChunk = Utils::fromBigEndian32(b);
        const SampleChunkMapEntry entry{Utils::fromBigEndian32(b + 4), Utils::fromBigEndian32(b + 8)};
        // First chunks must be unique, because a run's end is derived from the next run's start.
        // The entries need not be sorted in the file, as each is stored under its first chunk.
        if (!FSampleChunkMap.emplace(firstChunk, entry).second) {
            repeated = true;
            repeatedChunk = firstChunk;
        }
    });
    if (repeated) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Corrupted sample to chunk data, "
                                    << Log::kv("FirstChunk", repeatedChunk) << " already seen";
        return false;
    }
    return true;
}

// The first field decides the form: a non-zero value is the size of each sample and no table
// follows; zero means that one size per sample follows the count.
bool TrackInformation::parseStsz(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    const uint64_t body = begin(*atom) + atom->headerLength() + 4;
    const uint8_t* b = read(body, 8);
    const uint32_t constant = Utils::fromBigEndian32(b);
    const uint32_t count = Utils::fromBigEndian32(b + 4);
    if (constant != 0) {
        // The count tells how many samples the chunks hold: kept, and bounded only where the
        // samples are collected one entry each (SampleCollection). A track of one size without
        // a frame parser (PCM sound, 48000 samples a second) is collected one entry per chunk
        // however long it runs.
        FSampleSizes.setFixedSize(constant, count);
        return true;
    }
    // Here the 8 bytes before the entries are the constant size and the count.
    if (!checkTable(*atom, count, MaximumTableEntries, 8, 4))
        return false;
    std::vector<uint32_t> sizes;
    sizes.reserve(count);
    readTable(body + 8, count, 4, [&](const uint8_t* e) { sizes.push_back(Utils::fromBigEndian32(e)); });
    // The finished vector is moved over, so a large table is not copied.
    FSampleSizes.setSizes(std::move(sizes));
    return true;
}

bool TrackInformation::parseStz2(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    // A track that uses this size table is refused as a whole, since parseStblCommon passes the
    // failure up.
    KX_LOG_THIS(Log::llError) << "Unsupported stz2";
    return false;
}

bool TrackInformation::parseStco(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    const uint64_t body = begin(*atom) + atom->headerLength() + 4;
    const uint32_t count = Utils::fromBigEndian32(read(body, 4));
    // The fixed part is the 4-byte count, and each offset takes 4 bytes.
    if (!checkTable(*atom, count, MaximumTableEntries, 4, 4))
        return false;
    FChunkOffsets.clear();
    FChunkOffsets.reserve(count);
    // The 32-bit offsets go into the same vector that parseCo64 fills with 64-bit ones, so later
    // code need not know which atom the file used.
    readTable(body + 4, count, 4, [&](const uint8_t* e) { FChunkOffsets.push_back(Utils::fromBigEndian32(e)); });
    return true;
}

// Returns nothing because a bad table does not reject the track: the list is left empty instead.
void TrackInformation::parseStss(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    // Set before the checks, so an unusable table (flag set, list empty) can be told from a
    // missing atom (flag clear).
    FHasSyncSamples = true;
    FSyncSamples.clear();
    const uint64_t body = begin(*atom) + atom->headerLength() + 4;
    const uint32_t count = Utils::fromBigEndian32(read(body, 4));
    if (!checkTable(*atom, count, MaximumTableEntries, 4, 4))
        return;
    FSyncSamples.reserve(count);
    // Sample numbers are kept as stored. The order test below lets equal neighbours pass.
    readTable(body + 4, count, 4, [&](const uint8_t* e) { FSyncSamples.push_back(Utils::fromBigEndian32(e)); });
    // Numbers out of order name no sync sample anyone can rely on.
    if (!std::is_sorted(FSyncSamples.begin(), FSyncSamples.end()))
        FSyncSamples.clear();
}

bool TrackInformation::parseCo64(const Atom& atom)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Parsing " << Log::kv("Info", atom);
    }
    const uint64_t body = begin(*atom) + atom->headerLength() + 4;
    const uint32_t count = Utils::fromBigEndian32(read(body, 4));
    // Entries take 8 bytes here, so the same count needs twice the space of an stco table.
    if (!checkTable(*atom, count, MaximumTableEntries, 4, 8))
        return false;
    FChunkOffsets.clear();
    FChunkOffsets.reserve(count);
    readTable(body + 4, count, 8, [&](const uint8_t* e) { FChunkOffsets.push_back(Utils::fromBigEndian64(e)); });
    return true;
}

}  // namespace ContentRecognition::QuickTime
