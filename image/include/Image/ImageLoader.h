#pragma once
// Turns one file into one picture: in process, through the raw-decoder child program, or
// both in an order that depends on the mode.

#include "FileInf/EFileType.h"
#include "Image/EImageParseResult.h"
#include "Image/ELoadMode.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace Image
{

class ImageBuffer;

/// One loader per producer thread, for that thread's whole life. Only cancel() may be
/// called from another thread. A process-wide lock on file paths keeps two loaders from
/// decoding the same file at once; the second waits in 10 ms steps.
///
/// The raw decoder is started once per decode call with the file on its command line and
/// read from its standard output (a PPM, or for the thumbnail call a JPEG too); its standard
/// error is dropped and its exit status not used. A child is killed when the cancel flag is
/// set, after kChildTimeLimitMs, or when it writes more than its output may hold.
class ImageLoader
{
public:
    /// Largest picture the child may send: width x height x 3 bytes.
    static constexpr uint64_t kMaxChildPixelBytes = 0x1FFFFFF;
    /// Largest JPEG thumbnail the child may send.
    static constexpr uint64_t kMaxChildJpegBytes = uint64_t(64) << 20;
    /// A child still running this long after its start is killed and the call fails.
    static constexpr int kChildTimeLimitMs = 30000;
    /// Bytes the thumbnail call reads before it decides what the child sends.
    static constexpr uint32_t kThumbnailProbeBytes = 256;

    /// decoderPath: the raw decoder program ("Tessary" in the program folder).
    explicit ImageLoader(std::string decoderPath);
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    /// Ends a running load early (it then answers Failed); any thread. The flag is cleared
    /// when the next load starts.
    void cancel();

    /// Loads the file of the given type into image (32 bits). Success; Unsupported for an
    /// unknown type, a type outside the Image category or one no decoder reads; Failed when
    /// the decoders that apply fail or the load was canceled. Thumbnail mode asks the child
    /// first (its embedded thumbnail, then a half-size decode) and the in-process decoder
    /// second; other modes the other way round. A box (both sides at least 1) lets JPEGs
    /// decode at a reduced DCT scale, already fitted to ImageBuffer::fitSize.
    [[nodiscard]] EImageParseResult load(const std::string& path, FileInf::EFileType type, ImageBuffer& image,
                                         ELoadMode mode, int32_t boxWidth = 0, int32_t boxHeight = 0);

    /// The in-process decoder (the mode does not matter to it): Success or Failed.
    [[nodiscard]] EImageParseResult readNative(const std::string& path, ImageBuffer& image, ELoadMode mode,
                                               int32_t boxWidth = 0, int32_t boxHeight = 0);
    /// The child's embedded thumbnail ("-e"): Success or Failed.
    [[nodiscard]] EImageParseResult readThumbnailDCRAW(const std::string& path, ImageBuffer& image,
                                                       int32_t boxWidth = 0, int32_t boxHeight = 0);
    /// The child's decoded picture, half size ("-h") in modes 1 and 2; in thumbnail mode the
    /// embedded thumbnail is tried first. Success or Failed.
    [[nodiscard]] EImageParseResult readDataDCRAW(const std::string& path, ImageBuffer& image, ELoadMode mode,
                                                  int32_t boxWidth = 0, int32_t boxHeight = 0);

    [[nodiscard]] const std::string& decoderPath() const { return FDecoderPath; }
    /// Changes the child's time limit (kChildTimeLimitMs unless set), for tests that try it.
    void setChildTimeLimitMs(int milliseconds) { FChildTimeLimitMs = milliseconds; }
    void describe(Log::ObjectDescriber& describer) const;

private:
    /// Waits until no other loader holds the path, then holds it; false (without holding)
    /// when the cancel flag is set meanwhile.
    [[nodiscard]] bool lockFile(const std::string& path);
    void unlockFile(const std::string& path);
    [[nodiscard]] bool canceled() const { return FCancel.load(std::memory_order_relaxed); }

    std::string FDecoderPath;
    std::atomic<bool> FCancel{false};
    int FChildTimeLimitMs = kChildTimeLimitMs;
};

}  // namespace Image
