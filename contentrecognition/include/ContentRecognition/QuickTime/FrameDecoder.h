#pragma once
// Decodes the coded frames of one track and sample description with FFmpeg's libavcodec, to
// tell whether a run of them reads as the codec's own data: the decoder detects every error it
// can (bitstream, buffer and careful checks, aborting at the first) and no picture or sound is
// kept. Used by the reassembly to tell placements of a movie's pieces apart where the frame
// starts alone cannot.
//
// A run starts at a sync sample (restart), takes the frames in decoding order (decode) and
// ends with finish, which also takes the frames the decoder still held. Single-threaded: one
// decoder is used by one thread at a time; libavcodec's own threads are not used.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ContentRecognition::QuickTime
{

class FrameDecoder
{
public:
    enum class ECodec : uint8_t
    {
        None,
        H264,
        Hevc,
        Mpeg4,
        MotionJpeg,
        Aac
    };
    /// The codec of a sample description's four format characters ("avc1", "hvc1", "mp4v",
    /// "jpeg", "mp4a"...); None for any other.
    static ECodec codecOf(const std::string& formatCode);
    /// A decoder with the description's decoder configuration (the payload of avcC or hvcC,
    /// the decoder-specific information of esds); null when libavcodec has no decoder for the
    /// codec or refuses the configuration.
    static std::unique_ptr<FrameDecoder> create(ECodec codec, const std::vector<uint8_t>& config);

    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    ECodec codec() const { return FCodec; }
    /// Forgets every frame decoded before: the next frame starts a run.
    void restart();
    /// Decodes one coded frame; false when the decoder found an error in it (or in a frame it
    /// gave out meanwhile). After a false the run is over until restart.
    bool decode(const uint8_t* data, size_t size);
    /// Gives out the frames the decoder still holds; false when one of them, or anything since
    /// the run began, had an error.
    bool finish();

private:
    struct Impl;
    FrameDecoder(ECodec codec, std::unique_ptr<Impl> impl);

    ECodec FCodec;
    std::unique_ptr<Impl> FImpl;
};

}  // namespace ContentRecognition::QuickTime
