/*
 * Hands a picture held in memory to libtiff and turns its first directory into a bottom-up, 32-bit
 * blue, green, red, 0 buffer. decode wires the callbacks to a TiffInput, whose read position they
 * share, opens the TIFF and passes it to decodeFirstDirectory. That function sizes the buffer from
 * libtiff's dimensions, then fetches and converts one band of rows at a time. Whatever step fails,
 * decode empties the buffer before it returns false.
 */
#include "TiffReader.h"

#include "Image/ImageBuffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace Image
{
namespace
{

struct TiffInput
{
    // Borrowed from decode's caller, which keeps the bytes alive for the whole call.
    const DecodeSource* FSource;
    uint64_t FPosition = 0;
};

tmsize_t readProc(thandle_t handle, void* data, tmsize_t length)
{
    auto* input = static_cast<TiffInput*>(handle);
    const uint64_t size = input->FSource->FSize;
    if (length <= 0 || input->FPosition >= size)
        return 0;
    // A read across the end is shortened: with 100 bytes, position 90 and a request for 16, count
    // is 10. At the end the result is 0.
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(length), size - input->FPosition);
    std::memcpy(data, input->FSource->FData + input->FPosition, count);
    input->FPosition += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* input = static_cast<TiffInput*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = input->FPosition;
    else if (whence == SEEK_END)
        base = input->FSource->FSize;
    // A position past the end is accepted, and the next read there gives 0 bytes. Only a sum that
    // does not fit 64 bits is refused, leaving the position as it was.
    uint64_t position = 0;
    if (__builtin_add_overflow(base, offset, &position))
        return static_cast<toff_t>(-1);
    input->FPosition = position;
    return position;
}

int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return static_cast<TiffInput*>(handle)->FSource->FSize;
}

// libtiff's messages would reach standard error; a damaged file is reported by the result.
int quiet(TIFF*, void*, const char*, const char*, va_list)
{
    // A nonzero result tells libtiff that the message is handled, so its global handler is not
    // called as well.
    return 1;
}

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct RgbaImageEnd
{
    void operator()(TIFFRGBAImage* rgba) const { TIFFRGBAImageEnd(rgba); }
};

// Rows are fetched in bands so that the cancel flag is seen during large pictures.
constexpr uint32_t kBandRows = 64;

bool decodeFirstDirectory(TIFF* tiff, const DecodeSource& source, ImageBuffer& image)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message))
        return false;
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageBegin(&rgba, tiff, 0, message))
        return false;
    // Set up only after Begin has succeeded. It frees what Begin attached to rgba, not the struct
    // itself, and runs before decode closes the TIFF.
    std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&rgba);
    const uint32_t width = rgba.width;
    const uint32_t height = rgba.height;
    if (!image.create(width, height, 32) || width == 0 || height == 0)
        return false;
    // Begin fills in a bottom-left origin of its own, so this assignment has to follow it.
    rgba.req_orientation = ORIENTATION_TOPLEFT;

    // Allocated after create has accepted the width, so a header with a refused size never gets
    // this far.
    std::vector<uint32_t> band(uint64_t(width) * kBandRows);
    for (uint32_t y = 0; y < height; y += kBandRows) {
        if (source.canceled())
            return false;
        const uint32_t rows = std::min(kBandRows, height - y);
        rgba.row_offset = static_cast<int>(y);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, band.data(), width, rows))
            return false;
        for (uint32_t r = 0; r < rows; ++r) {
            // Each packed pixel holds red in its low byte, then green, blue and alpha.
            const uint32_t* from = band.data() + uint64_t(r) * width;
            // Buffer row 0 is the bottom of the picture. With height 100 the second band has y =
            // 64 and 36 rows, which land in buffer rows 35 down to 0.
            uint8_t* to = image.rowPointer(height - 1 - (y + r));
            for (uint32_t x = 0; x < width; ++x, to += 4) {
                const uint32_t pixel = from[x];
                to[0] = static_cast<uint8_t>(TIFFGetB(pixel));
                to[1] = static_cast<uint8_t>(TIFFGetG(pixel));
                to[2] = static_cast<uint8_t>(TIFFGetR(pixel));
                to[3] = 0;
            }
        }
    }
    return true;
}

}  // namespace

bool TiffReader::decode(const DecodeSource& source, ImageBuffer& image)
{
    // Declared before tiff so that it is destroyed after it: libtiff keeps this address as its
    // handle and may use it until the close.
    TiffInput input{&source};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        image.reset();
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    // "m": no memory mapping, the bytes are already in memory.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("image", "rm", &input, readProc,
                                                             writeProc, seekProc, closeProc, sizeProc,
                                                             nullptr, nullptr, options));
    // The open has taken over the settings, so the options can go whether or not it succeeded.
    TIFFOpenOptionsFree(options);
    if (!tiff || !decodeFirstDirectory(tiff.get(), source, image)) {
        // A cancel or a failure in a later band leaves a buffer that is already allocated and
        // partly filled.
        image.reset();
        return false;
    }
    return true;
}

}  // namespace Image
