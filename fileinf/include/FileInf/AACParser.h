#pragma once
// AAC audio in ADTS framing, for the carver: whether a range starts with at least 100 ADTS
// frames, where the audio and the ID3 tags around it end. The tag read last is kept for its
// texts.
//
//   FileInf::AACParser aac(&view);
//   if (aac.run(FileInf::ParseFileSize) != FileInf::ParseFailed)
//       use(aac.FFileSize, aac.title());
//
// Every frame after the first must have the profile, sampling frequency and channel
// configuration of the one before.

#include "FileInf/FramedAudioParser.h"

#include <array>
#include <cstdint>
#include <string>

namespace FileInf
{

/// The 13-bit frame length of a 7-byte ADTS header (the header included).
uint32_t adtsFrameLength(const uint8_t* header);

class AACParser : public FramedAudioParser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit AACParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~AACParser() override;

    /// The 7 bytes of the last frame header accepted.
    std::array<uint8_t, 7> FLastHeader{};

    /// The fields of the tag read last (see ID3Parser); 0, the zero time or an empty text
    /// without a tag.
    float duration() const;
    uint64_t date() const;
    const std::string& title() const;
    const std::string& artist() const;
    const std::string& album() const;
    const std::string& genre() const;
    const std::string& copyright() const;
    const std::string& originalFileName() const;
    int32_t track() const;

    /// The header test of the walk. A frame shorter than its own header is no frame.
    bool isValidFrameHeader(const uint8_t* header) const override;

protected:
    /// See FramedAudioParser::walkStream; FFileType is ftAAC.
    EParseResult doParse() override;

    uint32_t headerLength() const override { return 7; }
    uint32_t acceptFrame(const uint8_t* header, uint64_t position) override;
    void clearLastHeader() override { FLastHeader = {}; }

private:
    const std::string& tagText(std::string ID3Parser::*field) const;
};

}  // namespace FileInf
