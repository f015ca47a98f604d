#include "JpegReader.h"

#include "Image/ImageBuffer.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace Image
{
namespace
{

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to
// the decode function. That function keeps its C++ objects outside the jump's reach (they
// are constructed before setjmp and not changed between it and the jump).
struct JpegSession
{
    jpeg_decompress_struct FInfo{};
    jpeg_error_mgr FErrors{};
    jpeg_progress_mgr FProgress{};
    std::jmp_buf FJump{};
    const DecodeSource* FSource = nullptr;
    std::unique_ptr<uint8_t[]> FCmykRow;
    uint32_t FDenominator = 1;
    bool FCreated = false;

    ~JpegSession()
    {
        if (FCreated)
            jpeg_destroy_decompress(&FInfo);
    }
};

JpegSession* sessionOf(j_common_ptr info)
{
    return static_cast<JpegSession*>(info->client_data);
}

[[noreturn]] void jumpOut(j_common_ptr info)
{
    std::longjmp(sessionOf(info)->FJump, 1);
}

// Warnings (corrupt data, premature end) go nowhere: a damaged file decodes as far as it can.
void silence(j_common_ptr) {}
void silenceLevel(j_common_ptr, int) {}

// Called between passes and inside long passes: the place to stop a progressive file with
// a flood of scans, and to honour the cancel flag during jpeg_start_decompress, which reads
// the whole of a progressive file.
void onProgress(j_common_ptr info)
{
    JpegSession* session = sessionOf(info);
    if (session->FSource->canceled())
        jumpOut(info);
    if (!info->is_decompressor)
        return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > JpegReader::kMaxScans)
        jumpOut(info);
}

// CMYK as Adobe writes it (inverted, marked by its APP14 segment) or plain, to blue, green,
// red: each channel is (1 - C)(1 - K) of full scale.
void cmykRowToBgr0(const uint8_t* from, uint8_t* to, uint32_t width, bool inverted)
{
    for (uint32_t x = 0; x < width; ++x, from += 4, to += 4) {
        unsigned c = from[0], m = from[1], y = from[2], k = from[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        to[0] = static_cast<uint8_t>((y * k + 127) / 255);
        to[1] = static_cast<uint8_t>((m * k + 127) / 255);
        to[2] = static_cast<uint8_t>((c * k + 127) / 255);
        to[3] = 0;
    }
}

// The body of both entry points. fitted: denominator is chosen from the box.
bool decodeJpeg(const DecodeSource& source, uint32_t requestedDenominator, bool fitted,
                int32_t boxWidth, int32_t boxHeight, ImageBuffer& image)
{
    auto session = std::make_unique<JpegSession>();
    session->FDenominator = requestedDenominator;
    session->FSource = &source;
    jpeg_decompress_struct& info = session->FInfo;
    info.err = jpeg_std_error(&session->FErrors);
    session->FErrors.error_exit = jumpOut;
    session->FErrors.output_message = silence;
    session->FErrors.emit_message = silenceLevel;
    info.client_data = session.get();

    if (setjmp(session->FJump) != 0) {
        image.reset();
        return false;
    }
    jpeg_create_decompress(&info);
    session->FCreated = true;
    info.mem->max_memory_to_use = JpegReader::kMaxWorkingMemory;
    session->FProgress.progress_monitor = onProgress;
    info.progress = &session->FProgress;
    jpeg_mem_src(&info, source.FData, static_cast<unsigned long>(source.FSize));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        jumpOut(reinterpret_cast<j_common_ptr>(&info));

    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    info.scale_num = 1;
    uint32_t targetWidth = 0, targetHeight = 0;
    if (fitted) {
        const auto target = ImageBuffer::fitSize(info.image_width, info.image_height, boxWidth, boxHeight);
        targetWidth = target.first;
        targetHeight = target.second;
        session->FDenominator = 1;
        if (targetWidth != 0) {
            for (uint32_t candidate : {8u, 4u, 2u}) {
                info.scale_denom = candidate;
                jpeg_calc_output_dimensions(&info);
                if (info.output_width >= targetWidth && info.output_height >= targetHeight) {
                    session->FDenominator = candidate;
                    break;
                }
            }
        }
    }
    info.scale_denom = session->FDenominator;
    jpeg_calc_output_dimensions(&info);
    if (!image.create(info.output_width, info.output_height, 32))
        jumpOut(reinterpret_cast<j_common_ptr>(&info));

    jpeg_start_decompress(&info);
    const uint32_t width = info.output_width;
    const uint32_t height = info.output_height;
    if (image.width() != width || image.height() != height)
        jumpOut(reinterpret_cast<j_common_ptr>(&info));
    if (cmyk)
        session->FCmykRow = std::make_unique_for_overwrite<uint8_t[]>(uint64_t(width) * 4);
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < height) {
        if (source.canceled())
            jumpOut(reinterpret_cast<j_common_ptr>(&info));
        uint8_t* row = image.rowPointer(height - 1 - info.output_scanline);
        JSAMPROW target = cmyk ? session->FCmykRow.get() : row;
        if (jpeg_read_scanlines(&info, &target, 1) != 1)
            jumpOut(reinterpret_cast<j_common_ptr>(&info));
        if (cmyk) {
            cmykRowToBgr0(session->FCmykRow.get(), row, width, inverted);
        } else {
            for (uint32_t x = 0; x < width; ++x)
                row[x * 4 + 3] = 0;
        }
    }
    // The rest of the file (markers after the picture) is of no interest.
    jpeg_abort_decompress(&info);

    if (fitted && targetWidth != 0 && !image.resample(targetWidth, targetHeight)) {
        image.reset();
        return false;
    }
    return true;
}

}  // namespace

bool JpegReader::decode(const DecodeSource& source, uint32_t denominator, ImageBuffer& image)
{
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
        image.reset();
        return false;
    }
    return decodeJpeg(source, denominator, false, 0, 0, image);
}

bool JpegReader::decodeFitted(const DecodeSource& source, int32_t boxWidth, int32_t boxHeight,
                              ImageBuffer& image)
{
    return decodeJpeg(source, 1, boxWidth >= 1 && boxHeight >= 1, boxWidth, boxHeight, image);
}

}  // namespace Image
