#include "Image/ImageLoader.h"

#include "DecodeSource.h"
#include "DecoderChild.h"
#include "FileInf/FileTypes.h"
#include "Image/ImageBuffer.h"
#include "Image/NativeImageReader.h"
#include "JpegReader.h"
#include "Log/Log.h"
#include "Threads/CriticalSection.h"
#include "Threads/Lock.h"
#include "Utils/StringUtils.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace Image
{
namespace
{

constexpr int kLockWaitMs = 10;
// The header lines of the data call may not run longer than this, nor be more than this
// many ("setDispatcher" lines included): a child that never ends its header is killed.
constexpr size_t kMaxHeaderBytes = 4096;
constexpr int kMaxHeaderLines = 16;

// The paths some loader is decoding, shared by all loaders of the process.
struct FileLocks
{
    Threads::CriticalSection FLock;
    std::set<std::string> FPaths;
};

FileLocks& fileLocks()
{
    static FileLocks locks;
    return locks;
}

struct Decoders
{
    bool FNative = false;
    bool FChild = false;
};

// Which decoders read a file type of the Image category.
Decoders decodersFor(FileInf::EFileType type)
{
    if (FileInf::getFileTypeCategory(type) != FileInf::fcImage)
        return {};
    switch (static_cast<int32_t>(type)) {
    case 1:   // Windows bitmap
    case 10:  // PNG
    case 15:  // GIF
        return {true, false};
    case 4:   // the JPEG variants
    case 5:
    case 6:
    case 7:   // multiple-picture JPEG
    case 24:  // TIFF
        return {true, true};
    case 3:   // PCX
    case 13:  // Nikon NDF
    case 16:  // Photoshop
    case 22:  // Windows and enhanced metafiles: no decoder here draws them
    case 23:
    case 73:  // CorelDraw
    case 77:  // animated cursor
    case 79:  // WebP
    case 126:
    case 127:
    case 133:  // PaintShop Pro
        return {};
    default:  // camera raws and every other picture type
        return {false, true};
    }
}

// The size line of a PPM header: exactly two pieces split at blanks, read as decimal
// integers the way strtol reads them (leading blanks, a sign, the leading digits).
bool parseSizeLine(const std::string& line, uint32_t& width, uint32_t& height, uint64_t bytesPerPixel)
{
    std::vector<std::string> pieces;
    Utils::split(line, " ", pieces);
    if (pieces.size() != 2)
        return false;
    const long long w = std::strtoll(pieces[0].c_str(), nullptr, 10);
    const long long h = std::strtoll(pieces[1].c_str(), nullptr, 10);
    if (w < 1 || h < 1 || w > ImageBuffer::kMaxSide || h > ImageBuffer::kMaxSide)
        return false;
    if (uint64_t(w) * uint64_t(h) * bytesPerPixel > ImageLoader::kMaxChildPixelBytes)
        return false;
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

// A grey picture of one byte per pixel, top row first, as a 32-bit buffer.
void expandGrey(const std::vector<uint8_t>& grey, uint32_t width, uint32_t height, ImageBuffer& image)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = grey.data() + uint64_t(y) * width;
        uint8_t* to = image.rowPointer(height - 1 - y);
        for (uint32_t x = 0; x < width; ++x, to += 4) {
            to[0] = to[1] = to[2] = from[x];
            to[3] = 0;
        }
    }
}

// Reads the rest of a picture's bytes from the child until it has ended. False when the
// output ends short or runs on past the picture (the child is then killed at once), or when
// the call was canceled or ran out of time.
bool readPixels(DecoderChild& child, uint8_t* target, uint64_t done, uint64_t needed)
{
    bool overflow = false;
    for (;;) {
        if (done < needed) {
            done += child.take(target + done, static_cast<uint32_t>(needed - done));
        } else if (child.buffered() != 0) {
            overflow = true;
            child.kill();
            break;
        }
        if (!child.running()) {
            if (done < needed)
                done += child.take(target + done, static_cast<uint32_t>(needed - done));
            overflow = overflow || child.buffered() != 0;
            break;
        }
        child.pause();
    }
    return !overflow && done == needed && !child.canceled() && !child.timedOut();
}

// A PPM's pixels (top row first, red first) brought into the buffer's form: 32 bits, bottom
// row first, blue first. False, with the image reset, when the cancel flag is seen.
bool finishPpm(ImageBuffer& image, const std::atomic<bool>& cancel)
{
    auto canceled = [&] { return cancel.load(std::memory_order_relaxed); };
    if (!canceled())
        image.to32bpp();
    if (!canceled())
        image.swapRedBlue();
    if (!canceled())
        image.flipVertical();
    if (canceled()) {
        image.reset();
        return false;
    }
    return true;
}

std::vector<std::string> childArguments(const char* const* options, const std::string& path)
{
    std::vector<std::string> arguments;
    for (; *options != nullptr; ++options)
        arguments.emplace_back(*options);
    arguments.push_back(path);
    return arguments;
}

constexpr const char* kThumbnailOptions[] = {"-c", "-e", "-o", "2", "-p", "embed", nullptr};
constexpr const char* kHalfSizeOptions[] = {"-c", "-h", "-o", "2", "-p", "embed", nullptr};
constexpr const char* kFullSizeOptions[] = {"-c", "-o", "2", "-p", "embed", nullptr};

}  // namespace

ImageLoader::ImageLoader(std::string decoderPath) : FDecoderPath(std::move(decoderPath)) {}

void ImageLoader::cancel()
{
    FCancel.store(true, std::memory_order_relaxed);
}

void ImageLoader::describe(Log::ObjectDescriber&) const {}

EImageParseResult ImageLoader::load(const std::string& path, FileInf::EFileType type, ImageBuffer& image,
                                    ELoadMode mode, int32_t boxWidth, int32_t boxHeight)
{
    FCancel.store(false, std::memory_order_relaxed);
    if (type == FileInf::ftUnknown)
        return iprUnsupported;
    const Decoders decoders = decodersFor(type);
    if (!lockFile(path))
        return iprFailed;
    EImageParseResult result = iprUnsupported;
    if (mode == lmThumbnail) {
        if (decoders.FChild && !canceled())
            result = readDataDCRAW(path, image, mode, boxWidth, boxHeight);
        if (decoders.FNative && result != iprSuccess && !canceled())
            result = readNative(path, image, mode, boxWidth, boxHeight);
    } else {
        if (decoders.FNative && !canceled())
            result = readNative(path, image, mode, boxWidth, boxHeight);
        if (decoders.FChild && result != iprSuccess && !canceled())
            result = readDataDCRAW(path, image, mode, boxWidth, boxHeight);
    }
    unlockFile(path);
    return result;
}

bool ImageLoader::lockFile(const std::string& path)
{
    FileLocks& locks = fileLocks();
    for (;;) {
        {
            Threads::Lock lock(locks.FLock);
            if (locks.FPaths.insert(path).second)
                return true;
        }
        // A stopping worker must not wait for the other loader's decode to end.
        if (canceled())
            return false;
        KX_LOG_THIS(Log::llDebug) << "Waiting for " << path;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockWaitMs));
    }
}

void ImageLoader::unlockFile(const std::string& path)
{
    FileLocks& locks = fileLocks();
    Threads::Lock lock(locks.FLock);
    locks.FPaths.erase(path);
}

EImageParseResult ImageLoader::readNative(const std::string& path, ImageBuffer& image, ELoadMode,
                                          int32_t boxWidth, int32_t boxHeight)
{
    return NativeImageReader::readFile(path, image, &FCancel, boxWidth, boxHeight);
}

EImageParseResult ImageLoader::readThumbnailDCRAW(const std::string& path, ImageBuffer& image,
                                                  int32_t boxWidth, int32_t boxHeight)
{
    KX_LOG_THIS(Log::llDebug) << "File: " << path;
    DecoderChild child(FDecoderPath, childArguments(kThumbnailOptions, path), FCancel, FChildTimeLimitMs);
    uint32_t error = 0;
    if (!child.start(error)) {
        image.reset();
        KX_LOG_THIS(Log::llDebug) << "Could not start Tessary process:" << error;
        return iprFailed;
    }

    // The first bytes tell a PPM from a JPEG.
    std::vector<uint8_t> head(kThumbnailProbeBytes);
    uint32_t received = 0;
    while (received < kThumbnailProbeBytes) {
        const uint32_t got = child.take(head.data() + received, kThumbnailProbeBytes - received);
        received += got;
        if (got != 0)
            continue;
        if (!child.running()) {
            received += child.take(head.data() + received, kThumbnailProbeBytes - received);
            break;
        }
        child.pause();
    }
    if (received < kThumbnailProbeBytes || child.timedOut()) {
        image.reset();
        KX_LOG_THIS(Log::llDebug) << "Didn't get enough data from Tessary: " << received << " "
                                  << kThumbnailProbeBytes;
        return iprFailed;
    }

    if (head[0] == 'P' && (head[1] == '6' || head[1] == '5')) {
        // A PPM thumbnail: three header lines within the first bytes.
        std::string lines[3];
        size_t position = 0;
        bool complete = true;
        for (std::string& line : lines) {
            const auto* end = static_cast<const uint8_t*>(
                std::memchr(head.data() + position, '\n', kThumbnailProbeBytes - position));
            if (end == nullptr) {
                complete = false;
                break;
            }
            line.assign(reinterpret_cast<const char*>(head.data() + position), end - (head.data() + position));
            position = static_cast<size_t>(end - head.data()) + 1;
        }
        uint32_t width = 0, height = 0;
        if (!complete || lines[0] != "P6" || !parseSizeLine(lines[1], width, height, 3) || lines[2] != "255" ||
            !image.create(width, height, 24)) {
            child.kill();
            image.reset();
            return iprFailed;
        }
        const uint64_t needed = image.byteSize();
        const uint64_t already = kThumbnailProbeBytes - position;
        if (already > needed) {
            image.reset();
            return iprFailed;
        }
        uint8_t* pixels = image.rowPointer(0);
        std::memcpy(pixels, head.data() + position, already);
        if (!readPixels(child, pixels, already, needed)) {
            image.reset();
            return iprFailed;
        }
        return finishPpm(image, FCancel) ? iprSuccess : iprFailed;
    }

    if (head[0] != 0xFF || head[1] != 0xD8) {
        child.kill();
        image.reset();
        return iprFailed;
    }

    // A JPEG thumbnail runs to the end of the output.
    std::vector<uint8_t> jpeg;
    jpeg.reserve(1u << 20);
    jpeg.insert(jpeg.end(), head.begin(), head.end());
    for (;;) {
        const size_t queued = child.buffered();
        if (queued != 0) {
            if (jpeg.size() + queued > kMaxChildJpegBytes) {
                child.kill();
                image.reset();
                return iprFailed;
            }
            const size_t before = jpeg.size();
            jpeg.resize(before + queued);
            jpeg.resize(before + child.take(jpeg.data() + before, static_cast<uint32_t>(queued)));
            continue;
        }
        if (!child.running() && child.buffered() == 0)
            break;
        child.pause();
    }
    if (child.canceled() || child.timedOut()) {
        image.reset();
        return iprFailed;
    }
    const DecodeSource source{jpeg.data(), jpeg.size(), &FCancel};
    if (!JpegReader::decodeFitted(source, boxWidth, boxHeight, image) ||
        image.width() * uint64_t(image.height()) * 3 > kMaxChildPixelBytes || canceled()) {
        image.reset();
        return iprFailed;
    }
    return iprSuccess;
}

EImageParseResult ImageLoader::readDataDCRAW(const std::string& path, ImageBuffer& image, ELoadMode mode,
                                             int32_t boxWidth, int32_t boxHeight)
{
    if (mode == lmThumbnail && readThumbnailDCRAW(path, image, boxWidth, boxHeight) == iprSuccess)
        return iprSuccess;
    if (canceled()) {
        image.reset();
        return iprFailed;
    }

    const bool halfSize = mode == lmThumbnail || mode == lmPreview;
    DecoderChild child(FDecoderPath, childArguments(halfSize ? kHalfSizeOptions : kFullSizeOptions, path),
                       FCancel, FChildTimeLimitMs);
    uint32_t error = 0;
    if (!child.start(error)) {
        image.reset();
        return iprFailed;
    }

    // Three header lines: "P6" (or "P5" for grey), the size, "255".
    std::string lines[3];
    int counted = 0;
    int seen = 0;
    while (counted < 3) {
        std::string line;
        while (!child.takeLine(line)) {
            const bool ended = !child.running();
            if (ended && child.takeLine(line))
                break;
            if (ended || child.timedOut() || child.buffered() > kMaxHeaderBytes) {
                child.kill();
                image.reset();
                return iprFailed;
            }
            child.pause();
        }
        if (++seen > kMaxHeaderLines) {
            child.kill();
            image.reset();
            return iprFailed;
        }
        if (line == "setDispatcher")
            continue;
        KX_LOG_THIS(Log::llDebug) << "Header: " << line;
        lines[counted++] = line;
        if (counted == 1 && line != "P6" && line != "P5") {
            child.kill();
            image.reset();
            if (mode == lmThumbnail)
                return readDataDCRAW(path, image, lmPreview, boxWidth, boxHeight);
            return iprFailed;
        }
    }
    const bool grey = lines[0] == "P5";
    uint32_t width = 0, height = 0;
    if (!parseSizeLine(lines[1], width, height, 3) || lines[2] != "255") {
        child.kill();
        image.reset();
        return iprFailed;
    }
    // A grey picture arrives as one byte per pixel and is expanded at the end.
    if (!image.create(width, height, grey ? 32 : 24)) {
        child.kill();
        image.reset();
        return iprFailed;
    }
    std::vector<uint8_t> greyPixels;
    const uint64_t needed = grey ? uint64_t(width) * height : image.byteSize();
    if (grey)
        greyPixels.resize(needed);
    uint8_t* target = grey ? greyPixels.data() : image.rowPointer(0);

    if (!readPixels(child, target, 0, needed) || canceled()) {
        image.reset();
        return iprFailed;
    }
    if (!grey)
        return finishPpm(image, FCancel) ? iprSuccess : iprFailed;
    expandGrey(greyPixels, width, height, image);
    return iprSuccess;
}

}  // namespace Image
