/*
 * Has LibRaw write the processed picture into a memory file, then copies that to the real
 * destination. In document mode the picture is first reduced to one colour, which must happen
 * before the writer runs and before the extension is chosen.
 */
#include "PictureWriter.h"

#include "MemoryFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <libraw/libraw.h>

namespace Tessary
{
namespace
{

const char* extensionOf(const Options& options, int colours)
{
    if (options.FTiff)
        return ".tiff";
    static const char* const kByColours[] = {".pgm", ".ppm", ".ppm", ".pam"};
    // Counts outside 1 to 4 fall back to ".ppm".
    return kByColours[colours >= 1 && colours <= 4 ? colours - 1 : 2];
}

}  // namespace

void PictureWriter::foldToOneColour(LibRaw& raw)
{
    libraw_data_t& data = raw.imgdata;
    // A half-size picture has no mosaic left: it keeps its colours, as with dcraw.
    if (data.idata.filters == 0 || data.image == nullptr)
        return;
    // The pointer may be null, in which case the samples are folded without counting. It points to
    // whole rows, so sizeof histogram[0] covers all bins of the first colour.
    int (*histogram)[LIBRAW_HISTOGRAM_SIZE] = raw.get_internal_data_pointer()->output_data.histogram;
    if (histogram != nullptr)
        std::memset(histogram[0], 0, sizeof histogram[0]);
    const int height = data.sizes.iheight;
    const int width = data.sizes.iwidth;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            ushort* pixel = data.image[size_t(row) * width + col];
            // Where the mosaic has colour 1, sample 1 moves to place 0. The shift by 3 below puts
            // a sample of 65535 into bin 8191.
            pixel[0] = pixel[raw.fcol(row, col) & 3];
            // The automatic brightness is taken from the histogram of the written colours.
            if (histogram != nullptr)
                ++histogram[0][pixel[0] >> 3];
        }
    // The writer and extensionOf both read this count, so the result is a PGM unless -T is given.
    data.idata.colors = 1;
}

bool PictureWriter::write(const Options& options, const std::string& file, const Shot& shot, LibRaw& raw)
{
    if (options.FDocumentMode != 0)
        foldToOneColour(raw);
    const MemoryFile memory;
    if (!memory.ok()) {
        std::perror(file.c_str());
        return false;
    }
    const int result = raw.dcraw_ppm_tiff_writer(memory.path().c_str());
    if (result != LIBRAW_SUCCESS) {
        if (result == LIBRAW_UNSUFFICIENT_MEMORY)
            std::fprintf(stderr, "%s: Out of memory in %s\n", file.c_str(), "write_ppm_tiff()");
        else if (result > 0)
            std::fprintf(stderr, "%s: %s\n", file.c_str(), std::strerror(result));
        else
            std::fprintf(stderr, "Cannot decode file %s\n", file.c_str());
        return false;
    }
    // Opened only after the writer has succeeded, so a failed picture neither creates nor empties
    // a file.
    Output output(options, file, shot, extensionOf(options, raw.imgdata.idata.colors));
    output.copyFrom(memory.descriptor());
    return output.ok();
}

}  // namespace Tessary
