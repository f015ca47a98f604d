#pragma once
// What the MPEG audio and ADTS (AAC) stream parsers share: a walk over frame headers that
// steps over up to 2 bytes back and 3 bytes forward of garbage between frames, an ID3v2 tag
// before the audio, and the tags that may follow it (an ID3v2 footer, a Lyrics3 block, an
// ID3v1 tag). The concrete parser tests and measures its own frame headers.
//
// The ID3 parser of the last tag read (FID3Parser) reads through this parser and lives until
// the next run, the next tag or the parser's end, so callers read the tag's fields after run().

#include "FileInf/ID3Parser.h"
#include "FileInf/Parser.h"

#include <cstdint>
#include <memory>

namespace FileInf
{

class FramedAudioParser : public Parser
{
public:
    /// Frames a stream must have to be taken for one.
    static constexpr uint32_t kMinimumFrames = 100;

    FramedAudioParser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~FramedAudioParser() override;

    /// The tag read last (before or after the audio); null when none.
    const ID3Parser* id3Parser() const { return FID3Parser.get(); }

    /// Current position relative to the parser's start.
    uint64_t FPosition = 0;
    /// Frames accepted so far.
    uint32_t FFrameCount = 0;

protected:
    /// Deletes the tag parser; concrete parsers clear their own fields and call this.
    void reset() override;

    /// The whole walk: a leading ID3v2 tag, the frames, then the trailing tags. ParseFailed
    /// with fewer than kMinimumFrames frames or an unreadable leading tag; ParseIncomplete when
    /// a tag after the audio cannot be read; else ParseComplete. FFileType := type unless
    /// ParseFailed; FFileSize is the end of the last frame, or with ParseFileSize the end of
    /// the last trailing tag.
    EParseResult walkStream(EFileType type);

    /// Bytes of a frame header.
    virtual uint32_t headerLength() const = 0;
    /// Whether the bytes start a frame that may follow the frames accepted so far.
    virtual bool isValidFrameHeader(const uint8_t* header) const = 0;
    /// Takes a valid header at position as the next frame (counts, rates, the last header) and
    /// returns the frame's length in bytes, header included (at least 8). May read the frame.
    virtual uint32_t acceptFrame(const uint8_t* header, uint64_t position) = 0;
    /// Forgets the last accepted header before a walk.
    virtual void clearLastHeader() = 0;

    /// The next frame at FPosition, or within 2 bytes before or 3 bytes after it: accepts it
    /// and moves FPosition to its end. False, with nothing changed, when there is none or the
    /// bytes cannot be read.
    bool nextFrame();

    /// Runs an ID3 parser over this parser from FPosition to the end with this run's mode;
    /// keeps it and moves FPosition past the tag when it reads, else deletes it.
    bool parseID3At();

    /// The length bytes at position for the frame walk, or null when they cannot be read.
    /// Served from one span of the segment that holds them, so that a walk asks the view once
    /// per segment rather than once per frame; the pointer stays valid until the next call.
    const uint8_t* frameBytes(uint64_t position, uint32_t length);

    std::unique_ptr<ID3Parser> FID3Parser;

private:
    /// The span frameBytes serves from; null when none is held.
    const uint8_t* FSpan = nullptr;
    uint64_t FSpanStart = 0;
    uint32_t FSpanLength = 0;
};

}  // namespace FileInf
