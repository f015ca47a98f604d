#include "ContentRecognition/QuickTime/FrameDecoder.h"

#include "Log/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace ContentRecognition::QuickTime
{

namespace
{

/// The decoder whose call runs on this thread: libavcodec reports what it detects through its
/// log, which names no decoder of ours.
thread_local FrameDecoder* gActive = nullptr;
thread_local bool gFault = false;

/// Whether the line is about pictures the decoder has not seen (a run that does not begin at a
/// sync sample lacks the pictures its frames refer to), not about the frame's own syntax.
bool isStateMessage(const char* format)
{
    static const char* const messages[] = {
        "co located POCs unavailable", "mmco: unref short failure", "Missing reference picture",
        "reference picture missing during reorder", "number of reference frames",
        "illegal short term buffer state detected", "Could not find ref with POC"};
    for (const char* message : messages) {
        if (std::strncmp(format, message, std::strlen(message)) == 0)
            return true;
    }
    return false;
}

void logCallback(void*, int level, const char* format, va_list arguments)
{
    // Errors and the concealment of damaged macroblocks (told at level info) mark the frame;
    // lines about missing pictures do not.
    if (gActive == nullptr)
        return;
    if (level <= AV_LOG_ERROR && !isStateMessage(format)) {
        gFault = true;
    } else if (level <= AV_LOG_INFO && std::strncmp(format, "concealing", 10) == 0) {
        gFault = true;
    }
    if (Log::globalThreshold.load(std::memory_order_relaxed) <= Log::llTrace) {
        char text[256];
        std::vsnprintf(text, sizeof(text), format, arguments);
        KX_LOG(Log::llTrace) << "libavcodec: " << text;
    }
}

/// libavcodec prints to standard error unless told otherwise: its lines go through the
/// callback, which keeps them from the terminal and reads the decoders' verdicts from them.
void installLogCallback()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logCallback); });
}

/// Marks the decoder as the one that libavcodec's lines on this thread are about.
class ActiveScope
{
public:
    explicit ActiveScope(FrameDecoder* decoder) : FPrevious(gActive) { gActive = decoder; }
    ~ActiveScope() { gActive = FPrevious; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    FrameDecoder* FPrevious;
};

AVCodecID codecIdOf(FrameDecoder::ECodec codec)
{
    switch (codec) {
    case FrameDecoder::ECodec::H264:
        return AV_CODEC_ID_H264;
    case FrameDecoder::ECodec::Hevc:
        return AV_CODEC_ID_HEVC;
    case FrameDecoder::ECodec::Mpeg4:
        return AV_CODEC_ID_MPEG4;
    case FrameDecoder::ECodec::MotionJpeg:
        return AV_CODEC_ID_MJPEG;
    case FrameDecoder::ECodec::Aac:
        return AV_CODEC_ID_AAC;
    case FrameDecoder::ECodec::None:
        break;
    }
    return AV_CODEC_ID_NONE;
}

/// Decoder configurations larger than this are refused (parameter sets fit in a few KiB).
constexpr size_t kMaximumConfig = 1 << 16;
constexpr int64_t kMaximumPixels = int64_t(4096) * 2304;

}  // namespace

struct FrameDecoder::Impl
{
    AVCodecContext* FContext = nullptr;
    AVPacket* FPacket = nullptr;
    AVFrame* FFrame = nullptr;
    /// An error since the run began.
    bool FFailed = false;

    ~Impl()
    {
        av_frame_free(&FFrame);
        av_packet_free(&FPacket);
        avcodec_free_context(&FContext);
    }

    /// Takes every frame the decoder gives out; false at the first one marked damaged.
    bool drain()
    {
        while (true) {
            const int received = avcodec_receive_frame(FContext, FFrame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            // A picture made without the pictures it refers to is marked corrupt, and is not
            // damaged for it; errors of its own syntax are.
            const bool damaged = (FFrame->decode_error_flags & ~FF_DECODE_ERROR_MISSING_REFERENCE) != 0;
            av_frame_unref(FFrame);
            if (damaged)
                return false;
        }
    }
};

FrameDecoder::FrameDecoder(ECodec codec, std::unique_ptr<Impl> impl) : FCodec(codec), FImpl(std::move(impl)) {}

FrameDecoder::~FrameDecoder() = default;

FrameDecoder::ECodec FrameDecoder::codecOf(const std::string& formatCode)
{
    if (formatCode == "avc1" || formatCode == "avc3")
        return ECodec::H264;
    if (formatCode == "hvc1" || formatCode == "hev1")
        return ECodec::Hevc;
    if (formatCode == "mp4v")
        return ECodec::Mpeg4;
    if (formatCode == "jpeg" || formatCode == "mjpa")
        return ECodec::MotionJpeg;
    if (formatCode == "mp4a")
        return ECodec::Aac;
    return ECodec::None;
}

std::unique_ptr<FrameDecoder> FrameDecoder::create(ECodec codec, const std::vector<uint8_t>& config)
{
    installLogCallback();
    const AVCodec* decoder = avcodec_find_decoder(codecIdOf(codec));
    if (decoder == nullptr || config.size() > kMaximumConfig)
        return nullptr;
    // Parameter sets come with the description: a decoder of a codec that needs them has
    // nothing to decode without.
    if (config.empty() && (codec == ECodec::H264 || codec == ECodec::Hevc || codec == ECodec::Aac))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->FContext = avcodec_alloc_context3(decoder);
    impl->FPacket = av_packet_alloc();
    impl->FFrame = av_frame_alloc();
    if (!impl->FContext || !impl->FPacket || !impl->FFrame)
        return nullptr;
    AVCodecContext* context = impl->FContext;
    if (!config.empty()) {
        context->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata)
            return nullptr;
        std::memcpy(context->extradata, config.data(), config.size());
        context->extradata_size = static_cast<int>(config.size());
    }
    context->thread_count = 1;
    // A movie header read from the disk may claim any picture size: frames beyond the largest
    // camera pictures (4096 x 2304 pixels) are refused instead of allocated, together with the
    // pictures the decoder keeps for reference.
    context->max_pixels = kMaximumPixels;
    // Every check the decoders have, without giving up at the first: a run that does not
    // begin at a sync sample meets pictures it has not seen, which stops an exploding decoder
    // although the frame's own syntax is sound. Faults are read from what the decoder tells.
    context->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CAREFUL;
    // Only the syntax tells placements apart: the picture itself is never looked at.
    context->skip_loop_filter = AVDISCARD_ALL;
    context->skip_idct = AVDISCARD_ALL;
    std::unique_ptr<FrameDecoder> result(new FrameDecoder(codec, std::move(impl)));
    {
        ActiveScope active(result.get());
        gFault = false;
        if (avcodec_open2(context, decoder, nullptr) < 0 || gFault)
            return nullptr;
    }
    return result;
}

void FrameDecoder::restart()
{
    avcodec_flush_buffers(FImpl->FContext);
    FImpl->FFailed = false;
}

bool FrameDecoder::decode(const uint8_t* data, size_t size)
{
    if (FImpl->FFailed)
        return false;
    if (size == 0 || size > size_t(std::numeric_limits<int>::max()) - AV_INPUT_BUFFER_PADDING_SIZE) {
        FImpl->FFailed = true;
        return false;
    }
    ActiveScope active(this);
    gFault = false;
    AVPacket* packet = FImpl->FPacket;
    if (av_new_packet(packet, static_cast<int>(size)) < 0) {
        FImpl->FFailed = true;
        return false;
    }
    std::memcpy(packet->data, data, size);
    const int sent = avcodec_send_packet(FImpl->FContext, packet);
    av_packet_unref(packet);
    const bool drained = FImpl->drain();
    if ((sent < 0 && sent != AVERROR(EAGAIN)) || !drained || gFault)
        FImpl->FFailed = true;
    return !FImpl->FFailed;
}

bool FrameDecoder::finish()
{
    if (FImpl->FFailed)
        return false;
    ActiveScope active(this);
    gFault = false;
    const int sent = avcodec_send_packet(FImpl->FContext, nullptr);
    const bool drained = FImpl->drain();
    if ((sent < 0 && sent != AVERROR_EOF) || !drained || gFault)
        FImpl->FFailed = true;
    return !FImpl->FFailed;
}

}  // namespace ContentRecognition::QuickTime
