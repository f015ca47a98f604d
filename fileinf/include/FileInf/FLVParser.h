#pragma once
// Flash video (FLV): walks the tags to the file's end and, with ParseDetails, reads the audio
// format of the audio tags and the values of the "onMetaData" script tag (AMF0). The values
// are kept as texts under dotted keys ("onMetaData.width") and then applied to the fields.
// The signature is not tested: callers have matched "FLV" before.
//
//   FileInf::FLVParser parser(&view, 0, ~uint64_t(0));
//   if (parser.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(parser.FFileSize, parser.FWidth, parser.FDuration);
//
// Script data nests at most kMaxAMFDepth arrays deep and yields at most kMaxAMFEntries values
// per tag; beyond either, the metadata read stops as a failed read does.

#include "FileInf/Parser.h"

#include <cstdint>
#include <map>
#include <string>

namespace FileInf
{

class FLVParser : public Parser
{
public:
    using AMFMap = std::map<std::string, std::string>;

    static constexpr uint32_t kMaxAMFStringLength = 1024;
    static constexpr uint32_t kMaxAMFDepth = 16;
    static constexpr uint32_t kMaxAMFEntries = 1024;

    FLVParser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~FLVParser() override;

    // AMF0 readers: position is advanced past what was read; missing bytes throw.

    /// A 16-bit length and that many bytes; false (position unchanged) for a length above
    /// kMaxAMFStringLength.
    bool readAMFString(uint64_t& position, std::string& text);
    /// A name, then a value stored under prefix + "." + name (the name alone for an empty
    /// prefix).
    bool readAMFProperty(uint64_t& position, const std::string& prefix, AMFMap& map);
    /// A type byte and a number, boolean, string, reference or ECMA array; false for other
    /// types.
    bool readAMFValue(uint64_t& position, const std::string& key, AMFMap& map);
    /// An ECMA array: a count (not used), then properties up to the end marker 00 00 09.
    bool readAMFArray(uint64_t& position, const std::string& key, AMFMap& map);

    /// Pixels, from the metadata.
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    /// A tag with the encrypted bit was seen.
    bool FEncrypted = false;
    /// Hz, nominal (5500, 11000, 22000 or 44000), of the last audio tag read.
    uint32_t FAudioSampleRate = 0;
    /// 2 once a stereo audio tag was seen, else 1 once a mono one was, else 0.
    uint32_t FAudioChannels = 0;
    /// Bits per second, from the metadata.
    uint32_t FAudioDataRate = 0;
    uint32_t FVideoDataRate = 0;
    /// Seconds and frames per second, from the metadata.
    float FDuration = 0.0f;
    float FFrameRate = 0.0f;
    /// As stored in the metadata.
    std::string FCreationDate;

protected:
    /// FFileType is FLV in every case. ParseFailed when fewer than 2 tags were walked;
    /// ParseIncomplete when a tag could not be handled (FFileSize at its start) or the
    /// metadata read failed; ParseComplete otherwise, FFileSize after the last tag's
    /// previous-tag-size field.
    EParseResult doParse() override;
    void reset() override;

private:
    void applyMetadata(const AMFMap& map);

    uint32_t FAMFDepth = 0;
    uint32_t FAMFEntries = 0;
    bool FAMFLimitReached = false;
};

}  // namespace FileInf
