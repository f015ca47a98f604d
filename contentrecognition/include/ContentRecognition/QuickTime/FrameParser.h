#pragma once
// Frame checks: whether one sample of a track (a coded video frame or an audio packet) really
// begins at a source position and has the size the sample table gives, with a confidence score
// for how much a success proves. One parser per track and sample description; AVC (H.264 in
// MP4), motion JPEG and AAC have parsers, other formats are not checked.
//
// A check reads a few bytes through the view's getData and never throws: bytes the view cannot
// supply, too short a sample or a wrong signature all answer false.

#include "ContentRecognition/QuickTime/TrackInformation.h"

#include <cstdint>
#include <memory>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
}

namespace ContentRecognition::QuickTime
{

class LogicalFile;

/// One sample as a parser sees it.
struct FrameInfo
{
    uint64_t OffsetInSource = 0;
    uint32_t Size = 0;
    uint64_t FrameIndexInFile = 0;
    uint64_t FrameIndexInTrack = 0;
    uint64_t FrameIndexInTrackAndDescription = 0;
    void describe(Log::ObjectDescriber& describer) const;
};

class FrameParser
{
public:
    explicit FrameParser(Utils::DataView* source) : FSource(source) {}
    virtual ~FrameParser();

    /// Takes the file, the track's position in it and the description index; the branches
    /// copy their description (std::out_of_range when the track or description is missing).
    virtual void setup(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex,
                       uint32_t descriptionIndex);
    /// Whether the frame begins at its OffsetInSource with its Size; score (when given) gets
    /// the confidence of a success.
    virtual bool examineFrame(const FrameInfo& frame, uint32_t* score = nullptr) = 0;
    /// Whether the frames are JPEG images (motion JPEG), whose bodies can be checked whole.
    virtual bool isJpeg() const { return false; }
    /// Whether the frames are AVC units with 4-byte lengths, which can be walked whole.
    virtual bool isAvc() const { return false; }
    virtual void describe(Log::ObjectDescriber& describer) const;

protected:
    Utils::DataView* FSource;
    std::shared_ptr<LogicalFile> FFile;
    uint32_t FTrackIndex = ~uint32_t(0);
    uint32_t FDescriptionIndex = ~uint32_t(0);
};

class VideoFrameParser : public FrameParser
{
public:
    using FrameParser::FrameParser;
    void setup(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex,
               uint32_t descriptionIndex) override;
    void describe(Log::ObjectDescriber& describer) const override;

protected:
    VideoSampleDescription FDescription;
};

class AudioFrameParser : public FrameParser
{
public:
    using FrameParser::FrameParser;
    void setup(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex,
               uint32_t descriptionIndex) override;
    void describe(Log::ObjectDescriber& describer) const override;

protected:
    AudioSampleDescription FDescription;
};

/// NAL units with 4-byte lengths: a frame that opens with an access unit delimiter (5, or 11
/// with a matching camera record before it), or a walk of units that lands on the frame's end
/// with at least one coded slice (4 each); SEI, parameter sets, delimiters, end of sequence or
/// stream and filler are walked over; any other type, or a forbidden bit, fails.
class VideoFrameParserAvc1 : public VideoFrameParser
{
public:
    using VideoFrameParser::VideoFrameParser;
    bool examineFrame(const FrameInfo& frame, uint32_t* score = nullptr) override;
    bool isAvc() const override { return true; }
};

/// FF D8 FF at the start of a sample of 16 bytes or more: 3.
class VideoFrameParserJpeg : public VideoFrameParser
{
public:
    using VideoFrameParser::VideoFrameParser;
    bool examineFrame(const FrameInfo& frame, uint32_t* score = nullptr) override;
    bool isJpeg() const override { return true; }
};

/// A raw AAC frame: after any fill and data-stream elements (skipped by their lengths, within
/// the sample), a single channel element, or a channel pair unless the track is mono, with
/// tag 0: 1.
class AudioFrameParserMp4a : public AudioFrameParser
{
public:
    using AudioFrameParser::AudioFrameParser;
    bool examineFrame(const FrameInfo& frame, uint32_t* score = nullptr) override;
};

/// A parser for the format, or null when the format has none.
std::shared_ptr<FrameParser> createVideoFrameParser(Utils::DataView* source, EVideoFormat format);
std::shared_ptr<FrameParser> createAudioFrameParser(Utils::DataView* source, EAudioFormat format);

}  // namespace ContentRecognition::QuickTime
