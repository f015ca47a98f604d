/*
 * Decodes an image from memory or from a file, choosing the decoder by the leading bytes and
 * ignoring the file name. readFile loads the whole file in pieces and passes the bytes to read,
 * which does the choosing. The box reaches only the JPEG decoder; the other formats are decoded
 * without it, so their callers must do any fitting.
 */
#include "Image/NativeImageReader.h"

#include "BmpReader.h"
#include "DecodeSource.h"
#include "GifReader.h"
#include "Image/ImageBuffer.h"
#include "JpegReader.h"
#include "PngReader.h"
#include "TiffReader.h"
#include "Platform/File.h"
#include "Platform/PositionalIO.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Image
{
namespace
{

// Files are read in pieces so that a cancel is seen during a large read.
constexpr uint64_t kReadPiece = 4u << 20;

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t length)
{
    return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

EImageParseResult NativeImageReader::read(const uint8_t* data, size_t size, ImageBuffer& image,
                                          const std::atomic<bool>* cancel, int32_t boxWidth,
                                          int32_t boxHeight)
{
    // Null data gets size 0, so startsWith fails on length before memcmp can touch the pointer,
    // and the result is iprFailed.
    const DecodeSource source{data, data != nullptr ? size : 0, cancel};
    bool decoded = false;
    if (startsWith(data, source.FSize, "\xFF\xD8\xFF", 3))
        decoded = JpegReader::decodeFitted(source, boxWidth, boxHeight, image);
    else if (startsWith(data, source.FSize, "\x89PNG\r\n\x1A\n", 8))
        decoded = PngReader::decode(source, image);
    else if (startsWith(data, source.FSize, "GIF87a", 6) || startsWith(data, source.FSize, "GIF89a", 6))
        decoded = GifReader::decode(source, image);
    else if (startsWith(data, source.FSize, "II*\0", 4) || startsWith(data, source.FSize, "MM\0*", 4) ||
             startsWith(data, source.FSize, "II+\0", 4) || startsWith(data, source.FSize, "MM\0+", 4))
        decoded = TiffReader::decode(source, image);
    else if (startsWith(data, source.FSize, "BM", 2))
        decoded = BmpReader::decode(source, image);
    if (!decoded) {
        image.reset();
        return iprFailed;
    }
    return iprSuccess;
}

EImageParseResult NativeImageReader::readFile(const std::string& path, ImageBuffer& image,
                                              const std::atomic<bool>* cancel, int32_t boxWidth,
                                              int32_t boxHeight)
{
    // The early returns below never reach read, so the old picture has to be cleared here.
    image.reset();
    Platform::FileDescriptor file;
    uint64_t size = 0;
    if (Platform::openFile(path, Platform::fomRead, file) != 0 || Platform::fileSizeOf(file, size) != 0 ||
        size == 0 || size > kMaxFileSize)
        return iprFailed;
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    uint64_t done = 0;
    while (done < size) {
        // A cancel gives the same iprFailed as a damaged file; callers that need the difference
        // must look at their own flag.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return iprFailed;
        // A 10 MiB file is read as 4, 4 and 2 MiB, with the cancel flag checked before each piece.
        const uint64_t piece = std::min(kReadPiece, size - done);
        const Platform::Transfer transfer = Platform::readAt(file.get(), bytes.get() + done, piece, done);
        if (transfer.FError != 0)
            return iprFailed;
        done += transfer.FBytes;
        if (transfer.FBytes < piece)
            break;  // the file became shorter: decode what is there
    }
    // Passes done instead of size, because after a short read the rest of the buffer is
    // uninitialised. If nothing was read, done is 0 and read fails.
    return read(bytes.get(), static_cast<size_t>(done), image, cancel, boxWidth, boxHeight);
}

}  // namespace Image
