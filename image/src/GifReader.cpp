/*
 * Decodes the first frame of an in-memory GIF into a 32-bit buffer by walking giflib through the
 * file's records. The library pulls its bytes through readBytes, whose position lives in a
 * GifInput on the stack of decode. Extensions ahead of the frame are skipped, the canvas is sized
 * and filled, and the frame's rows are then written bottom-up. Damaged data and a cancel both end
 * in decode, which empties the image.
 */
#include "GifReader.h"

#include "Image/ImageBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace Image
{
namespace
{

struct GifInput
{
    const DecodeSource* FSource;
    size_t FPosition = 0;
};

// Called by giflib whenever it needs data. A count below the request tells it that the data has
// run out. FPosition grows only by the clamped count, so the subtraction cannot go below zero.
int readBytes(GifFileType* gif, GifByteType* data, int length)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    const size_t wanted = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t count = std::min(wanted, input->FSource->FSize - input->FPosition);
    std::memcpy(data, input->FSource->FData + input->FPosition, count);
    input->FPosition += count;
    return static_cast<int>(count);
}

struct GifCloser
{
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Skips the blocks of one extension; false on damaged data.
bool skipExtension(GifFileType* gif)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    // giflib hands back a null block at the extension's end.
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    return true;
}

void putColor(uint8_t* pixel, const GifColorType& color)
{
    pixel[0] = color.Blue;
    pixel[1] = color.Green;
    pixel[2] = color.Red;
    pixel[3] = 0;
}

bool decodeFirstFrame(GifFileType* gif, const DecodeSource& source, ImageBuffer& image)
{
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return false;
        if (record == EXTENSION_RECORD_TYPE) {
            if (!skipExtension(gif))
                return false;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return false;  // the end of the file before any frame
        break;
    }
    if (DGifGetImageDesc(gif) != GIF_OK)
        return false;

    const GifImageDesc& frame = gif->Image;
    // The frame's own colour table wins over the one shared by the whole file.
    const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colors == nullptr || colors->Colors == nullptr || colors->ColorCount <= 0 ||
        frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0)
        return false;
    const auto left = static_cast<uint32_t>(frame.Left);
    const auto top = static_cast<uint32_t>(frame.Top);
    const auto frameWidth = static_cast<uint32_t>(frame.Width);
    const auto frameHeight = static_cast<uint32_t>(frame.Height);
    // A screen 100 wide with a frame 20 wide at left 90 becomes 110 wide, so the row writes below
    // stay inside the buffer.
    const uint32_t width = std::max<uint32_t>(static_cast<uint32_t>(std::max(gif->SWidth, 0)), left + frameWidth);
    const uint32_t height = std::max<uint32_t>(static_cast<uint32_t>(std::max(gif->SHeight, 0)), top + frameHeight);
    if (!image.create(width, height, 32))
        return false;

    // Stays black when there is no shared table or the background index lies outside it.
    GifColorType background{0, 0, 0};
    if (gif->SColorMap != nullptr && gif->SBackGroundColor >= 0 &&
        gif->SBackGroundColor < gif->SColorMap->ColorCount)
        background = gif->SColorMap->Colors[gif->SBackGroundColor];
    // The canvas reaches at least to left + frameWidth, so equal sizes also mean a zero offset and
    // a frame that covers everything. In any other case the fill is needed, because create leaves
    // new pixels unset.
    if (frameWidth != width || frameHeight != height)
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = image.rowPointer(y);
            for (uint32_t x = 0; x < width; ++x)
                putColor(row + x * 4, background);
        }

    // Interlaced frames store rows in four passes: every 8th from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1.
    std::vector<uint32_t> order;
    order.reserve(frameHeight);
    if (frame.Interlace) {
        static constexpr uint32_t kStart[] = {0, 4, 2, 1};
        static constexpr uint32_t kStep[] = {8, 8, 4, 2};
        // A frame of 10 rows gives 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        for (int pass = 0; pass < 4; ++pass)
            for (uint32_t y = kStart[pass]; y < frameHeight; y += kStep[pass])
                order.push_back(y);
    } else {
        for (uint32_t y = 0; y < frameHeight; ++y)
            order.push_back(y);
    }

    std::vector<GifPixelType> line(frameWidth);
    for (uint32_t frameRow : order) {
        if (source.canceled())
            return false;
        if (DGifGetLine(gif, line.data(), static_cast<int>(frameWidth)) != GIF_OK)
            return false;
        // Row 0 of the buffer is the bottom of the picture.
        uint8_t* row = image.rowPointer(height - 1 - (top + frameRow)) + uint64_t(left) * 4;
        for (uint32_t x = 0; x < frameWidth; ++x) {
            // A pixel value past the end of the table takes entry 0 instead of reading outside it.
            const int index = line[x] < colors->ColorCount ? line[x] : 0;
            putColor(row + x * 4, colors->Colors[index]);
        }
    }
    return true;
}

}  // namespace

bool GifReader::decode(const DecodeSource& source, ImageBuffer& image)
{
    // Declared before gif, so it is still alive when the closer runs.
    GifInput input{&source};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, readBytes, &error));
    if (!gif || !decodeFirstFrame(gif.get(), source, image)) {
        image.reset();
        return false;
    }
    return true;
}

}  // namespace Image
