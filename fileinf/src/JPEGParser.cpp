/*
 * Walks a JPEG stream marker by marker, with FPosition resting on the 0xFF of the current marker
 * between steps. doParse reads the code there, sorts it into a group and lets that group record
 * what it needs before stepping over the segment or searching through scan data. After an end of
 * image, a further start of image resumes the walk with FInFollowingImage set, so dimensions and
 * offsets stay those of the earlier image while FFileSize grows. Positions that overflow throw
 * DataAccessError, which doParse turns into ParseFailed.
 */
#include "FileInf/JPEGParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ios>

namespace FileInf
{

namespace
{

// Groups follow the handling in doParse, not the standard's own classes: codes that are merely
// stepped over share PlainSegment.
enum class EMarkerGroup
{
    FrameHeader,
    PlainSegment,
    Restart,
    EndOfImage,
    StartOfScan,
    App0,
    App1,
    App2,
    Unexpected,
};

bool isFrameHeader(uint8_t code)
{
    // The three excluded codes lie inside the range but are DHT, JPG and DAC, so 0xC2 passes and
    // 0xC4 does not.
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

EMarkerGroup groupOf(uint8_t code)
{
    if (isFrameHeader(code))
        return EMarkerGroup::FrameHeader;
    if (code >= 0xD0 && code <= 0xD7)
        return EMarkerGroup::Restart;
    switch (code)
    {
    case 0xC4:  // DHT
    case 0xDB:  // DQT
    case 0xDD:  // DRI
    case 0xFE:  // COM
        return EMarkerGroup::PlainSegment;
    case 0xD9:
        return EMarkerGroup::EndOfImage;
    case 0xDA:
        return EMarkerGroup::StartOfScan;
    case 0xE0:
        return EMarkerGroup::App0;
    case 0xE1:
        return EMarkerGroup::App1;
    case 0xE2:
        return EMarkerGroup::App2;
    default:
        break;
    }
    if (code >= 0xE3 && code <= 0xFD)  // APP3-APP15, JPG0-JPG13 and the extensions coded there
        return EMarkerGroup::PlainSegment;
    // DAC, SOI inside an image, DNL, DHP, EXP.
    return EMarkerGroup::Unexpected;
}

}  // namespace

JPEGParser::JPEGParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

JPEGParser::~JPEGParser() = default;

bool JPEGParser::isValidMarker(uint8_t code)
{
    // Codes refused here make readMarker return false, which ends the main walk as
    // ParseIncomplete. Codes such as 0xDC pass, reach the Unexpected group and end it as
    // ParseFailed.
    return code >= 0xC0 && code != 0xC8 && code != 0xFF;
}

std::string JPEGParser::markerName(uint8_t code)
{
    char name[16] = "???";
    if (isFrameHeader(code))
        std::snprintf(name, sizeof name, "SOF%i", code - 0xC0);
    else if (code >= 0xD0 && code <= 0xD7)
        std::snprintf(name, sizeof name, "RST%i", code - 0xD0);
    else if (code >= 0xE0 && code <= 0xEF)
        std::snprintf(name, sizeof name, "APP%i", code - 0xE0);
    else if ((code >= 0xF0 && code <= 0xF6) || (code >= 0xF9 && code <= 0xFD))
        std::snprintf(name, sizeof name, "JPG%i", code - 0xF0);
    else
    {
        const char* fixed = nullptr;
        switch (code)
        {
        case 0xC4: fixed = "DHT"; break;
        case 0xCC: fixed = "DAC"; break;
        case 0xD8: fixed = "SOI"; break;
        case 0xD9: fixed = "EOI"; break;
        case 0xDA: fixed = "SOS"; break;
        case 0xDB: fixed = "DQT"; break;
        case 0xDC: fixed = "DNL"; break;
        case 0xDD: fixed = "DRI"; break;
        case 0xDE: fixed = "DHP"; break;
        case 0xDF: fixed = "EXP"; break;
        case 0xF7: fixed = "SOF48"; break;
        case 0xF8: fixed = "LSE"; break;
        case 0xFE: fixed = "COM"; break;
        default: break;
        }
        if (fixed)
            std::snprintf(name, sizeof name, "%s", fixed);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%s (%02X)", name, static_cast<unsigned>(code));
    return text;
}

void JPEGParser::reset()
{
    FPosition = 0;
    FWidth = 0;
    FHeight = 0;
    FBitsPerPixel = 0;
    FExifOffset = 0;
    FJFIFOffset = 0;
    FMPFOffset = 0;
}

void JPEGParser::advance(uint64_t delta)
{
    uint64_t next;
    // A wrapped sum would send the walk back to an earlier position, and it might never end.
    if (__builtin_add_overflow(FPosition, delta, &next))
        throw Utils::DataAccessError{FPosition, 0};
    FPosition = next;
}

bool JPEGParser::readMarker(uint8_t& code)
{
    // On success FPosition is left on the 0xFF, not behind the code, because skipSegment and the
    // callers' advance(2) count from there. With FF FF FF D8 at 0, the first pass moves to 2 and
    // the second returns 0xD8.
    for (;;)
    {
        const uint8_t* bytes = getData(FPosition, 2);
        if (!bytes || bytes[0] != 0xFF)
            return false;
        if (bytes[1] != 0xFF)
        {
            if (!isValidMarker(bytes[1]))
                return false;
            code = bytes[1];
            return true;
        }
        // The first 0xFF is a fill byte; the last 0xFF of the run is the marker prefix.
        FPosition = endOfFillRun(FPosition + 2) - 1;
    }
}

void JPEGParser::skipSegment()
{
    uint64_t lengthAt;
    if (__builtin_add_overflow(FPosition, uint64_t(2), &lengthAt))
        throw Utils::DataAccessError{FPosition, 2};
    // The length field counts its own two bytes but not the marker: at position 20 a length of 16
    // leads to 20 + 2 + 16 = 38. Even a length of 0 moves on by 2. The target is not checked
    // against the range here; the next readMarker finds no data there and returns false.
    const uint16_t length = Utils::fromBigEndian16(getDataOrThrow(lengthAt, 2));
    advance(std::max<uint64_t>(uint64_t(length) + 2, 2));
}

bool JPEGParser::identifierIs(const char* identifier, uint32_t length)
{
    // Two marker bytes and two length bytes precede the identifier.
    uint64_t at;
    if (__builtin_add_overflow(FPosition, uint64_t(4), &at))
        throw Utils::DataAccessError{FPosition, length};
    return std::memcmp(getDataOrThrow(at, length), identifier, length) == 0;
}

bool JPEGParser::findMarkerInScan()
{
    static const uint8_t Prefix = 0xFF;
    for (;;)
    {
        // Scan data carries no length, so its end is found by looking at what follows each 0xFF.
        // FPosition stays unchanged when there is no further 0xFF.
        const uint64_t hit = scanFor(&Prefix, 1, FPosition, size());
        if (hit == NotFound)
            return false;
        // hit < size() <= 2^64 - 1, so hit + 1 cannot wrap. A range ending in 0xFF fails here.
        const uint8_t next = *getDataOrThrow(hit + 1, 1);
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
        {
            FPosition = hit + 2;  // stuffed zero or a restart marker inside the scan
            continue;
        }
        if (next == 0xFF)
        {
            // Fill bytes: the last 0xFF of the run is the one a marker code may follow.
            FPosition = endOfFillRun(hit + 2) - 1;
            continue;
        }
        // The code is not validated here: FF 01 also stops the search, and readMarker then rejects
        // it.
        FPosition = hit;
        return true;
    }
}

EParseResult JPEGParser::doParse()
{
    try
    {
        uint8_t code = 0;
        if (FOptions & ExpectSOI)
        {
            if (!readMarker(code) || code != 0xD8)
                return ParseFailed;
            advance(2);
        }
        // Set before any segment is read, so an incomplete walk still reports a type; the APP
        // segments may refine it.
        FFileType = ftGenericJPEG;

        // Every step moves FPosition forward by at least one byte or ends the walk, so the
        // loop is bounded by the range.
        for (;;)
        {
            if (!readMarker(code))
                return ParseIncomplete;
            switch (groupOf(code))
            {
            case EMarkerGroup::FrameHeader:
            {
                // Counted from the length field: precision at 2, height at 3, width at 5,
                // component count at 7. Three components of 8 bits give 24 bits per pixel.
                const uint8_t* header = getDataOrThrow(FPosition + 2, 8);
                if (!FInFollowingImage)
                {
                    FHeight = Utils::fromBigEndian16(header + 3);
                    FWidth = Utils::fromBigEndian16(header + 5);
                    FBitsPerPixel = uint32_t(header[2]) * header[7];
                }
                skipSegment();
                break;
            }
            case EMarkerGroup::PlainSegment:
            case EMarkerGroup::Restart:
                // A restart marker between segments is stepped over like a segment: by the two
                // bytes after it read as a length.
                skipSegment();
                break;
            case EMarkerGroup::App0:
                if (!FInFollowingImage && identifierIs("JFIF", 4))
                {
                    FJFIFOffset = FPosition;
                    // JFIF replaces only the generic type, so it cannot undo an Exif or MPF
                    // segment that came earlier. Those two overwrite whatever is set, and the
                    // later one wins.
                    if (FFileType == ftGenericJPEG)
                        FFileType = ftJFIFJPEG;
                }
                skipSegment();
                break;
            case EMarkerGroup::App1:
                if (!FInFollowingImage && identifierIs("Exif", 4))
                {
                    // The offset is that of the segment's 0xFF, not of the identifier.
                    FExifOffset = FPosition;
                    FFileType = ftExifJPEG;
                }
                skipSegment();
                break;
            case EMarkerGroup::App2:
                if (!FInFollowingImage && identifierIs("MPF", 4))  // with its terminating zero
                {
                    FMPFOffset = FPosition;
                    FFileType = ftMPO;
                }
                skipSegment();
                break;
            case EMarkerGroup::StartOfScan:
                // Steps over the scan header only; the coded data behind it is searched next. An
                // image with several scans comes back here for each.
                skipSegment();
                if (!findMarkerInScan())
                    return ParseIncomplete;
                break;
            case EMarkerGroup::EndOfImage:
                advance(2);
                // Stored before looking further, since readMarker may move FPosition over fill
                // bytes that do not belong to the image. Each later end of image overwrites it.
                FFileSize = FPosition;
                if (!readMarker(code) || code != 0xD8)
                    return ParseComplete;
                advance(2);
                FInFollowingImage = true;
                break;
            case EMarkerGroup::Unexpected:
                KX_LOG_THIS(Log::llDebug) << "Unexpected/Unhandled marker " << markerName(code)
                                          << " at " << std::hex << FPosition;
                return ParseFailed;
            }
        }
    }
    catch (const Utils::DataAccessError&)
    {
        return ParseFailed;
    }
}

}  // namespace FileInf
