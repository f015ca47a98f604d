/*
 * Reads one ID3 tag and keeps its title, artist, dates and similar values as UTF-8 text or
 * numbers. doParse picks the format from the first three bytes: a fixed 128-byte block, a tag that
 * starts with its header, or a footer whose tag lies before it. For the last two, readBody first
 * collects the body in FTagData with unsynchronisation undone, and readFrames then walks that
 * buffer, so frame positions count from the body's start and not from the file's. FFileSize tells
 * the caller how far to move on.
 */
#include "FileInf/ID3Parser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"
#include "Utils/StringUtils.h"
#include "Utils/Time.h"
#include "Utils/UnicodeConversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace FileInf
{

namespace
{

#include "ID3GenreTable.inc"

constexpr uint32_t kID3HeaderLength = 10;
constexpr uint32_t kID3v1Length = 128;

constexpr uint8_t kID3Unsynchronisation = 0x80;
constexpr uint8_t kID3ExtendedHeader = 0x40;
constexpr uint8_t kID3Footer = 0x10;  // version 2.4: a copy of the header closes the tag

/// Where a text frame goes.
enum class EID3Target
{
    Title,
    Artist,
    Album,
    Copyright,
    OriginalFileName,
    Track,
    Length,
    Genre,
    OriginalDate,  // always taken
    Date,          // taken while no date is known
    Logged,        // version 2.2 date pieces: written to the log only
};

struct ID3FrameRule
{
    const char* FIdentifier;
    EID3Target FTarget;
};

// Versions 2.3 and 2.4 share this table. TDRC and TDRL have the same target, so whichever comes
// first in the tag with a usable date is kept.
constexpr ID3FrameRule kID3Frames[] = {
    {"TIT2", EID3Target::Title},        {"TALB", EID3Target::Album},
    {"TPE1", EID3Target::Artist},       {"TCOP", EID3Target::Copyright},
    {"TOFN", EID3Target::OriginalFileName}, {"TRCK", EID3Target::Track},
    {"TLEN", EID3Target::Length},       {"TCON", EID3Target::Genre},
    {"TDOR", EID3Target::OriginalDate}, {"TDRC", EID3Target::Date},
    {"TDRL", EID3Target::Date},
};

// Version 2.2 has three-letter identifiers. Its date pieces reach only the log, so such a tag
// leaves FDate as it was.
constexpr ID3FrameRule kID3v22Frames[] = {
    {"TT2", EID3Target::Title},     {"TAL", EID3Target::Album},  {"TRK", EID3Target::Track},
    {"TP1", EID3Target::Artist},    {"TLE", EID3Target::Length}, {"TCO", EID3Target::Genre},
    {"TCR", EID3Target::Copyright}, {"TOF", EID3Target::OriginalFileName},
    {"TYE", EID3Target::Logged},    {"TDA", EID3Target::Logged}, {"TIM", EID3Target::Logged},
};

/// Four 7-bit groups, most significant first.
uint32_t id3Synchsafe(const uint8_t* p)
{
    // Bytes 00 00 02 01 give 2 * 128 + 1 = 257. The top bit of each byte is ignored, so the result
    // stays below 2^28.
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) |
           (uint32_t(p[2] & 0x7F) << 7) | (p[3] & 0x7F);
}

/// ISO-8859-1 bytes up to the first zero byte, as UTF-8.
std::string latin1ToUTF8(const uint8_t* begin, const uint8_t* end)
{
    std::string text;
    for (const uint8_t* p = begin; p != end && *p; ++p)
    {
        if (*p < 0x80)
        {
            text += static_cast<char>(*p);
        }
        else
        {
            // Latin-1 codes equal the first 256 Unicode code points, so two UTF-8 bytes are
            // enough: 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (*p >> 6));
            text += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return text;
}

/// The leading decimal number of a text (C strtol rules with base 10: blanks and a sign
/// allowed, 0 when there is none), clamped to 32 bits. Track and length frames are written in
/// decimal with leading zeros ("08"), which base 0 would read as octal.
int32_t id3LeadingInteger(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// Stricter than atoi, which would accept blanks and a sign; an empty text is refused too.
bool id3AllDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ID3Parser::ID3Parser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

ID3Parser::~ID3Parser() = default;

const char* ID3Parser::genreName(uint32_t number)
{
    // A number beyond the table gives nullptr, which callers must test before they make a string
    // of it.
    return number < std::size(kGenres) ? kGenres[number] : nullptr;
}

void ID3Parser::reset()
{
    FTagData.clear();
    FDuration = 0.0f;
    FDate = 0;
    FTitle.clear();
    FArtist.clear();
    FAlbum.clear();
    FGenre.clear();
    FCopyright.clear();
    FOriginalFileName.clear();
    FTrack = 0;
}

EParseResult ID3Parser::doParse()
{
    const uint8_t* magic = getDataOrThrow(0, 3);
    // "3DI" is accepted as a start so that a caller who has found only the end of a tag can begin
    // there.
    if (std::memcmp(magic, "ID3", 3) == 0 || std::memcmp(magic, "3DI", 3) == 0)
        return parseID3v2() ? ParseComplete : ParseFailed;
    if (std::memcmp(magic, "TAG", 3) == 0)
        return parseID3v1() ? ParseComplete : ParseFailed;
    return ParseFailed;
}

bool ID3Parser::parseID3v1()
{
    const uint8_t* tag = getDataOrThrow(0, kID3v1Length);
    if (wantDetails())
    {
        // Each text field is 30 bytes wide and need not end in a zero byte, so the field's end is
        // passed as well. The genre number is the last byte of the block.
        FTitle = latin1ToUTF8(tag + 3, tag + 33);
        FArtist = latin1ToUTF8(tag + 33, tag + 63);
        FAlbum = latin1ToUTF8(tag + 63, tag + 93);
        if (const char* genre = genreName(tag[127]))
            FGenre = genre;
    }
    FFileSize = kID3v1Length;
    return true;
}

bool ID3Parser::parseID3v2()
{
    uint8_t header[kID3HeaderLength];
    // A copy, so that the header does not depend on the view's pointer while the body is being
    // read.
    std::memcpy(header, getDataOrThrow(0, kID3HeaderLength), kID3HeaderLength);
    const uint32_t majorVersion = header[3];
    const uint32_t size = id3Synchsafe(header + 6);

    if (header[0] == '3')
    {
        // The footer closes a version 2.4 tag: the tag ends with it. Its header, when it is
        // there, lies size + 10 bytes before the footer, in the view this window looks into.
        FFileSize = kID3HeaderLength;
        // With the footer at 1000 and a size of 200 the header is expected at 790. The subtraction
        // can wrap when the tag would begin before the view does; the test below returns before
        // such a value is used.
        const uint64_t headerAt = beginOffset() - size - kID3HeaderLength;
        if (!wantDetails() || beginOffset() < uint64_t{size} + kID3HeaderLength)
            return true;
        // Goes through FView because the header lies before this parser's own window. The sizes in
        // header and footer must agree, otherwise the footer alone is reported.
        const uint8_t* opening = FView->getData(headerAt, kID3HeaderLength);
        if (!opening || std::memcmp(opening, "ID3", 3) != 0 || id3Synchsafe(opening + 6) != size)
            return true;
        const uint8_t openingVersion = opening[3];
        const uint8_t openingFlags = opening[5];
        if (openingVersion == 2 && opening[4] <= 2)
            return true;  // a footer belongs to version 2.4 tags only
        if (readBody(*FView, headerAt + kID3HeaderLength, size,
                     (openingFlags & kID3Unsynchronisation) != 0))
        {
            // Frames taken before a bad read are kept, and the footer still counts as parsed: its
            // length is already in FFileSize.
            try
            {
                readFrames(openingVersion, 0);
            }
            catch (const Utils::DataAccessError&)
            {
            }
        }
        return true;
    }

    if (majorVersion == 2 && header[4] <= 2)
        return parseID3v22(header);

    if (wantDetails())
    {
        // Here, unlike in the footer case, an extended header or text frame that runs past the
        // body makes the whole parse fail.
        try
        {
            if (!readBody(*this, kID3HeaderLength, size, (header[5] & kID3Unsynchronisation) != 0))
                return false;
            uint64_t position = 0;
            if (header[5] & kID3ExtendedHeader)
            {
                // Version 2.4 counts the extended header's size field in its size; version
                // 2.3 does not, and stores it as a plain number.
                const uint8_t* extended = tagData(0, 4);
                // A stored size of 6 puts the first frame at 10 in version 2.3 but at 6 in version
                // 2.4.
                position = majorVersion == 3 ? uint64_t{4} + Utils::fromBigEndian32(extended)
                                             : id3Synchsafe(extended);
            }
            readFrames(majorVersion, position);
        }
        catch (const Utils::DataAccessError&)
        {
            return false;
        }
    }

    // The stored size covers neither header nor footer: a version 2.4 tag with size 257 and a
    // footer takes 277 bytes. This is worked out even when no details are wanted.
    uint64_t tagSize = uint64_t{size} + kID3HeaderLength;
    if (majorVersion == 4 && (header[5] & kID3Footer))
        tagSize += kID3HeaderLength;
    FFileSize = Utils::saturatingAdd(FFileSize, tagSize);
    return true;
}

bool ID3Parser::parseID3v22(const uint8_t* header)
{
    const uint32_t size = id3Synchsafe(header + 6);
    if (wantDetails())
    {
        if (!readBody(*this, kID3HeaderLength, size, (header[5] & kID3Unsynchronisation) != 0))
            return false;
        readFrames(2, 0);
    }
    FFileSize = Utils::saturatingAdd(FFileSize, uint64_t{size} + kID3HeaderLength);
    return true;
}

bool ID3Parser::readBody(Utils::DataView& source, uint64_t bodyAt, uint32_t size,
                         bool unsynchronised)
{
    // Reserve no more than the view can hold: a hostile size on a short file would otherwise
    // claim up to 256 MiB before the first read fails.
    const uint64_t available = source.size() > bodyAt ? source.size() - bodyAt : 0;
    // Drops the body of an earlier read; bodyAt is a position in source, which is this parser or
    // the wider view.
    FTagData.clear();
    FTagData.reserve(static_cast<size_t>(std::min<uint64_t>(size, available)));

    // At least 1, because the loop divides by it; a view that reports 0 is then read byte by byte.
    const uint32_t segment = std::max<uint32_t>(source.segmentLength(), 1);
    const uint64_t end = bodyAt + size;
    // Remembers that the last segment ended in 0xFF, so that a 0x00 at the start of the next one
    // is still removed.
    bool afterFF = false;
    for (uint64_t position = bodyAt; position < end;)
    {
        // A segment at a time: the view serves a span within one segment in one piece.
        const uint64_t toSegmentEnd = segment - (position - source.segmentStart(position)) % segment;
        const uint32_t length =
            static_cast<uint32_t>(std::min<uint64_t>(toSegmentEnd, end - position));
        const uint8_t* data = source.getData(position, length);
        if (!data)
            return false;
        position += length;
        if (!unsynchronised)
        {
            FTagData.insert(FTagData.end(), data, data + length);
            continue;
        }
        // Unsynchronisation put a 0x00 after every 0xFF that could be mistaken for a frame
        // sync; take the runs between them whole.
        const uint8_t* p = data;
        const uint8_t* stop = data + length;
        if (afterFF && p != stop && *p == 0x00)
            ++p;
        afterFF = false;
        while (p != stop)
        {
            const auto* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, stop - p));
            if (!ff)
            {
                FTagData.insert(FTagData.end(), p, stop);
                break;
            }
            // The 0xFF itself is kept and just one zero after it is dropped: FF 00 E0 becomes FF
            // E0, and FF 00 00 becomes FF 00.
            FTagData.insert(FTagData.end(), p, ff + 1);
            p = ff + 1;
            if (p == stop)
                afterFF = true;
            else if (*p == 0x00)
                ++p;
        }
    }
    return true;
}

const uint8_t* ID3Parser::tagData(uint64_t position, uint64_t length) const
{
    // The position is tested first so that the subtraction cannot wrap. The returned pointer holds
    // only until FTagData changes.
    if (position > FTagData.size() || length > FTagData.size() - position)
        throw Utils::DataAccessError{position, Utils::saturate32(length)};
    return FTagData.data() + position;
}

void ID3Parser::readFrames(uint32_t majorVersion, uint64_t position)
{
    const bool v22 = majorVersion == 2;
    const uint64_t headerLength = v22 ? 6 : 10;
    const size_t identifierLength = v22 ? 3 : 4;
    // The strict comparison leaves at least one byte after the frame header, so the subtraction in
    // the size check below cannot wrap.
    while (position + headerLength < FTagData.size())
    {
        const uint8_t* frame = tagData(position, headerLength);
        if (frame[0] == 0 || std::memcmp(frame, "3DI", 3) == 0)
            break;  // padding, or the footer
        // The same four bytes mean different sizes: 00 00 02 01 is 513 in version 2.3 and 257 as
        // synchsafe groups. Version 2.2 has three plain bytes.
        const uint64_t size = v22 ? (uint32_t(frame[3]) << 16) | (uint32_t(frame[4]) << 8) | frame[5]
                              : majorVersion == 3 ? Utils::fromBigEndian32(frame + 4)
                                                  : id3Synchsafe(frame + 4);
        const uint64_t body = position + headerLength;
        if (size > FTagData.size() - body)
            break;  // a frame that does not fit the tag ends the walk

        const std::string identifier(reinterpret_cast<const char*>(frame), identifierLength);
        const auto matches = [&](const ID3FrameRule& rule) { return identifier == rule.FIdentifier; };
        const ID3FrameRule* rule = v22 ? std::find_if(std::begin(kID3v22Frames), std::end(kID3v22Frames), matches)
                                    : std::find_if(std::begin(kID3Frames), std::end(kID3Frames), matches);
        const ID3FrameRule* rulesEnd = v22 ? std::end(kID3v22Frames) : std::end(kID3Frames);
        // An empty frame lacks even the encoding byte that extractID3String reads first, so it is
        // passed over.
        if (rule != rulesEnd && size > 0)
        {
            const std::string text = extractID3String(body, size);
            switch (rule->FTarget)
            {
            case EID3Target::Title: FTitle = text; break;
            case EID3Target::Artist: FArtist = text; break;
            case EID3Target::Album: FAlbum = text; break;
            case EID3Target::Copyright: FCopyright = text; break;
            case EID3Target::OriginalFileName: FOriginalFileName = text; break;
            case EID3Target::Track: FTrack = id3LeadingInteger(text); break;
            // The frame holds milliseconds: "215000" gives 215 seconds.
            case EID3Target::Length: FDuration = static_cast<float>(id3LeadingInteger(text) / 1000.0); break;
            case EID3Target::Genre: applyGenre(text); break;
            // Replaces any earlier date. A text that cannot be parsed sets 0, which lets a later
            // Date frame fill it.
            case EID3Target::OriginalDate: FDate = parseDate(text); break;
            case EID3Target::Date:
                // FDate counts microseconds since 1970, so anything under one second is taken as
                // not set.
                if (FDate < 1000000)
                    FDate = parseDate(text);
                break;
            case EID3Target::Logged:
                KX_LOG_THIS(Log::llDebug) << identifier << "='" << text << "'";
                break;
            }
        }
        // Unknown and empty frames are stepped over too. The position grows by at least the header
        // length, so the walk ends.
        position = body + size;
    }
}

void ID3Parser::applyGenre(const std::string& text)
{
    // "17" names a genre by number; "(17)", "0" and names stay as they are written.
    const int32_t number = id3LeadingInteger(text);
    if (number >= 1 && number <= 255)
    {
        // A number in range but without a name leaves FGenre unchanged.
        if (const char* name = genreName(static_cast<uint32_t>(number)))
            FGenre = name;
        return;
    }
    FGenre = text;
}

// The frame's first byte selects the encoding: 0 is Latin-1, 1 is UTF-16 with a byte-order mark, 2
// is big-endian UTF-16 and 3 is UTF-8. frameSize includes that byte and must be at least 1. Text
// ends at the first zero character or at the frame's end.
std::string ID3Parser::extractID3String(uint64_t position, uint64_t frameSize)
{
    const uint8_t encoding = *tagData(position, 1);
    const uint64_t end = position + frameSize;
    switch (encoding)
    {
    case 0:
    case 3:
    {
        const uint8_t* text = tagData(position + 1, frameSize - 1);
        const uint8_t* textEnd = text + (frameSize - 1);
        if (encoding == 0)
            return latin1ToUTF8(text, textEnd);
        return std::string(reinterpret_cast<const char*>(text),
                           std::find(text, textEnd, uint8_t{0}) - text);
    }
    case 1:
    case 2:
    {
        uint64_t unit = position + 1;
        bool bigEndian = encoding == 2;
        if (encoding == 1)
        {
            // The byte-order mark: FE FF for big-endian units, FF FE for little-endian.
            bigEndian = Utils::fromLittleEndian16(tagData(unit, 2)) == 0xFFFE;
            unit += 2;
        }
        std::u16string text;
        // Only whole units inside the frame are read, so an odd last byte is dropped.
        for (; unit + 2 <= end; unit += 2)
        {
            const uint8_t* p = tagData(unit, 2);
            const char16_t c = bigEndian ? Utils::fromBigEndian16(p) : Utils::fromLittleEndian16(p);
            if (c == 0)
                break;
            text += c;
        }
        return Utils::utf16ToUTF8(text);
    }
    default:
        KX_LOG_THIS(Log::llError) << "Unsupported ID3 string encoding " << uint32_t{encoding};
        return {};
    }
}

// Turns "2004-05-12T10:30:00" into microseconds since 1970, read as local time. Only the
// four-digit year is required; 0 means that no usable date was found.
uint64_t ID3Parser::parseDate(const std::string& text)
{
    std::vector<std::string> pieces;
    Utils::split(text, "-T:", Utils::kDefaultTrimSet, pieces);
    if (pieces.empty() || pieces[0].size() != 4 || !id3AllDigits(pieces[0]))
        return 0;

    Utils::DateTimeFields fields;
    fields.year = std::atoi(pieces[0].c_str());
    // Months count from 0, so a bare "2004" becomes 1 January 2004.
    fields.month = 0;
    fields.day = 1;
    struct Range
    {
        int32_t Utils::DateTimeFields::*FField;
        int32_t FLow;
        int32_t FHigh;
    };
    // The rows follow the order of the pieces after the year, since the piece's index selects its
    // row.
    static constexpr Range kRanges[] = {
        {&Utils::DateTimeFields::month, 1, 12}, {&Utils::DateTimeFields::day, 1, 31},
        {&Utils::DateTimeFields::hour, 0, 23},  {&Utils::DateTimeFields::minute, 0, 59},
        {&Utils::DateTimeFields::second, 0, 59},
    };
    for (size_t i = 1; i < pieces.size() && i <= std::size(kRanges); ++i)
    {
        // A piece of another length keeps the field's default, while a two-character piece that is
        // not a number or is out of range, as in "2004-13", rejects the whole date.
        if (pieces[i].size() != 2)
            continue;
        const Range& range = kRanges[i - 1];
        if (!id3AllDigits(pieces[i]))
            return 0;
        const int32_t value = std::atoi(pieces[i].c_str());
        if (value < range.FLow || value > range.FHigh)
            return 0;
        // Only the month is shifted: "05" is stored as 4.
        fields.*range.FField = range.FField == &Utils::DateTimeFields::month ? value - 1 : value;
    }

    Utils::Time time;
    if (!time.setFromLocal(fields))
        return 0;
    return time.unixTimeUS();
}

}  // namespace FileInf
