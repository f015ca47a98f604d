#pragma once
// ASF files (Advanced Systems Format: WMV, WMA and plain ASF): where the file ends (the
// header object, the object after it, and with ParseFileSize the top-level objects that
// follow), audio-only or video, and on request title, author, copyright, description,
// creation time, duration, bit rates, picture size and audio channels. Only the header
// objects are read; the data object and those after it are stepped over by their sizes.
//
//   FileInf::ASFParser parser(&view);
//   if (parser.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(parser.FFileType, parser.FFileSize, parser.FTitle, parser.FDuration);

#include "FileInf/Parser.h"
#include "Utils/Time.h"

#include <cstdint>
#include <set>
#include <string>

namespace FileInf
{

class ASFParser : public Parser
{
public:
    /// A parser over the whole view.
    explicit ASFParser(Utils::DataView* view);
    ~ASFParser() override;

    /// A 16-byte GUID as stored (its first three groups little-endian).
    using Guid = uint8_t[16];
    /// Whether the GUID is one of the object GUIDs of the format that the walk accepts.
    static bool isKnownGuid(const uint8_t* guid);

    /// From the Content Description object; kept by reset() until another replaces them.
    std::string FTitle;
    std::string FAuthor;
    std::string FCopyright;
    std::string FDescription;
    /// Stream numbers (0 to 127).
    std::set<uint32_t> FVideoStreams;
    std::set<uint32_t> FAudioStreams;
    /// Bits per second.
    uint32_t FMaxBitRate = 0;
    /// Seconds of content (the play duration without its preroll), in steps of 0.1 s.
    float FDuration = 0.0f;
    Utils::Time FCreationTime;
    bool FEncrypted = false;
    /// Bits per second.
    uint32_t FAudioBitRate = 0;
    uint32_t FVideoBitRate = 0;
    /// The largest of the video streams.
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    uint32_t FHorizontalPixelsPerMeter = 0;
    uint32_t FVerticalPixelsPerMeter = 0;
    /// Of the last audio stream.
    uint32_t FAudioChannels = 0;

protected:
    /// ParseFailed: the first 30 bytes cannot be read or do not start with a known GUID.
    /// ParseIncomplete: the header walk met an unknown GUID, an object smaller than its
    /// 24-byte header, or a record it could not read; FFileSize is the end of the last
    /// accepted object. ParseComplete otherwise. Nothing but allocation failure throws.
    EParseResult doParse() override;
    void reset() override;

private:
    /// Reads one header object's details; false when a record cannot be read.
    bool readObject(const uint8_t* guid, uint64_t position);
    void readFileProperties(uint64_t position);
    void readStreamProperties(uint64_t position);
    void readContentDescription(uint64_t position);
    void readStreamBitrates(uint64_t position);
};

}  // namespace FileInf
