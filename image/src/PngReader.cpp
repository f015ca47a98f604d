#include "PngReader.h"

#include "Image/ImageBuffer.h"

#include <csetjmp>
#include <cstring>
#include <memory>

#include <png.h>

namespace Image
{
namespace
{

// libpng jumps back into decode() on a fatal error. Everything that must be released lives
// in this heap object, reached through a pointer that does not change after setjmp.
struct PngSession
{
    const DecodeSource* FSource = nullptr;
    size_t FPosition = 0;
    png_structp FPng = nullptr;
    png_infop FInfo = nullptr;
    std::unique_ptr<uint8_t[]> FWide;  // 16-bit rows before they become 8-bit

    ~PngSession()
    {
        if (FPng != nullptr)
            png_destroy_read_struct(&FPng, FInfo != nullptr ? &FInfo : nullptr, nullptr);
    }
};

void readBytes(png_structp png, png_bytep data, size_t length)
{
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    const DecodeSource& source = *session->FSource;
    if (length > source.FSize - session->FPosition)
        png_error(png, "read past the end of the data");
    std::memcpy(data, source.FData + session->FPosition, length);
    session->FPosition += length;
}

void ignoreWarning(png_structp, png_const_charp) {}

[[noreturn]] void failPng(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

}  // namespace

bool PngReader::decode(const DecodeSource& source, ImageBuffer& image)
{
    auto session = std::make_unique<PngSession>();
    session->FSource = &source;
    session->FPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, ignoreWarning);
    if (session->FPng != nullptr)
        session->FInfo = png_create_info_struct(session->FPng);
    if (session->FInfo == nullptr) {
        image.reset();
        return false;
    }
    png_structp png = session->FPng;
    png_infop info = session->FInfo;
    if (setjmp(png_jmpbuf(png)) != 0) {
        image.reset();
        return false;
    }
    png_set_read_fn(png, session.get(), readBytes);
    // Header sides over the buffer's limit fail inside png_read_info; ancillary chunks may
    // not make libpng hold more than a few MiB.
    png_set_user_limits(png, ImageBuffer::kMaxSide, ImageBuffer::kMaxSide);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);

    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    if (!image.create(width, height, 32))
        png_longjmp(png, 1);

    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const bool wide = depth == 16;
    if (png_get_rowbytes(png, info) != image.rowBytes() * (wide ? 2 : 1))
        png_longjmp(png, 1);

    // 16-bit samples are read as they are and brought to 8 bits here, as v / 257 truncated
    // (what ImageMagick gives); interlaced ones need the whole picture at 16 bits first.
    if (wide) {
        const uint64_t wideRow = image.rowBytes() * 2;
        session->FWide = std::make_unique_for_overwrite<uint8_t[]>(passes > 1 ? wideRow * height : wideRow);
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y) {
            if (source.canceled())
                png_longjmp(png, 1);
            uint8_t* target = image.rowPointer(height - 1 - y);
            uint8_t* wideRow = wide ? session->FWide.get() + (passes > 1 ? y * image.rowBytes() * 2 : 0) : nullptr;
            png_read_row(png, wide ? wideRow : target, nullptr);
            if (wide && pass == passes - 1)
                for (uint64_t i = 0; i < image.rowBytes(); ++i)
                    target[i] = static_cast<uint8_t>((wideRow[2 * i] << 8 | wideRow[2 * i + 1]) / 257);
        }
    }
    return true;
}

}  // namespace Image
