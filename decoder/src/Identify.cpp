/*
 * Prints what is known of an opened file to standard output, without decoding its picture. The
 * metadata block takes its values from the LibRaw object, the file name and the count handed in.
 * The picture part also needs the options, since half size, rotation and turn change the output
 * size. That size is worked out ahead of decoding, so its arithmetic has to agree with the steps
 * that later make the picture. Nothing is kept between calls.
 */
#include "Identify.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include <libraw/libraw.h>

namespace Tessary
{
namespace
{

// The rotation the options ask for, or the file's own, as one of dcraw's flip codes; a
// rotation given in degrees becomes its code.
int flipOf(const Options& options, const LibRaw& raw)
{
    // A turn of 0 still overrides the file's own; only a negative value means none was given.
    int flip = options.FFlip >= 0 ? options.FFlip : raw.imgdata.sizes.flip;
    // Adding 3600 keeps the remainder from going negative: -90 becomes 3510, which leaves 270 and
    // so code 5. Small codes such as 6 pass through unchanged.
    switch ((flip + 3600) % 360) {
    case 270: flip = 5; break;
    case 180: flip = 3; break;
    case 90: flip = 6; break;
    default: break;
    }
    return flip;
}

void printFilterPattern(LibRaw& raw)
{
    // Two bits name each cell's colour, two cells to a row, so a byte holds two rows. The pattern
    // grows to 4 rows if neighbouring bytes differ and to 8 if the halves do; 0x94949494 stays 2
    // by 2 and prints RG/GB when cdesc is RGBG.
    const unsigned filters = raw.imgdata.idata.filters;
    int high = 2;
    int wide = 2;
    if ((filters ^ (filters >> 8)) & 0xff)
        high = 4;
    if ((filters ^ (filters >> 16)) & 0xffff)
        high = 8;
    // The values 1 and 9 mark larger layouts rather than bit patterns, so they must override the
    // heights found above.
    if (filters == 1)
        high = wide = 16;
    if (filters == 9)
        high = wide = 6;
    std::printf("\nFilter pattern: ");
    for (int row = 0; row < high; ++row) {
        if (row != 0)
            std::putchar('/');
        for (int col = 0; col < wide; ++col)
            std::putchar(raw.imgdata.idata.cdesc[raw.fcol(row, col) & 3]);
    }
}

// The size of the output picture as the options would make it, before decoding.
void outputSize(const Options& options, LibRaw& raw, int& width, int& height)
{
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    const int shrink = raw.imgdata.idata.filters != 0 && options.FHalfSize ? 1 : 0;
    // Halving rounds up, so 4001 rows give 2001.
    height = (sizes.height + shrink) >> shrink;
    width = (sizes.width + shrink) >> shrink;
    if (options.FFujiRotate) {
        int fujiWidth = raw.get_internal_data_pointer()->internal_output_params.fuji_width;
        if (fujiWidth != 0) {
            // The sensor's grid lies at 45 degrees, so lengths grow by the square root of two: at
            // full size a fujiWidth of 1415 and a height of 3000 give 1999 by 2242.
            fujiWidth = (fujiWidth - 1 + shrink) >> shrink;
            width = static_cast<int>(fujiWidth / std::sqrt(0.5));
            height = static_cast<int>((height - fujiWidth) / std::sqrt(0.5));
        } else {
            // Pixels that are not square only ever enlarge one side: an aspect of 0.5 doubles the
            // height.
            if (sizes.pixel_aspect < 1)
                height = static_cast<int>(height / sizes.pixel_aspect + 0.5);
            if (sizes.pixel_aspect > 1)
                width = static_cast<int>(width * sizes.pixel_aspect + 0.5);
        }
    }
    // Codes 5 and 6 have this bit set and exchange the sides; 3, half a turn, does not.
    if (flipOf(options, raw) & 4)
        std::swap(width, height);
}

}  // namespace

void Identify::printMetadata(const std::string& file, LibRaw& raw, unsigned rawCount)
{
    const libraw_data_t& data = raw.imgdata;
    std::printf("\nFilename: %s\n", file.c_str());
    const time_t timestamp = data.other.timestamp;
    // The text from ctime already ends in a line break.
    std::printf("Timestamp: %s", std::ctime(&timestamp));
    std::printf("Camera: %s %s\n", data.idata.make, data.idata.model);
    if (data.other.artist[0] != '\0')
        std::printf("Owner: %s\n", data.other.artist);
    if (data.idata.dng_version != 0) {
        std::printf("DNG Version: ");
        // One byte for each part, highest first: 0x01040000 prints 1.4.0.0.
        for (int shift = 24; shift >= 0; shift -= 8)
            std::printf("%u%c", data.idata.dng_version >> shift & 255, shift != 0 ? '.' : '\n');
    }
    std::printf("ISO speed: %d\n", static_cast<int>(data.other.iso_speed));
    double shutter = data.other.shutter;
    std::printf("Shutter: ");
    // Times below a second are shown as a fraction: 0.004 prints 1/250.0.
    if (shutter > 0 && shutter < 1) {
        std::printf("1/");
        shutter = 1 / shutter;
    }
    std::printf("%0.1f sec\n", shutter);
    std::printf("Aperture: f/%0.1f\n", data.other.aperture);
    std::printf("Focal length: %0.1f mm\n", data.other.focal_len);
    std::printf("Embedded ICC profile: %s\n", data.color.profile_length != 0 ? "yes" : "no");
    std::printf("Number of raw images: %u\n", rawCount);
    if (data.sizes.pixel_aspect != 1)
        std::printf("Pixel Aspect Ratio: %0.6f\n", data.sizes.pixel_aspect);
    if (raw.get_internal_data_pointer()->internal_data.toffset != 0)
        std::printf("Thumb size:  %4d x %d\n", data.thumbnail.twidth, data.thumbnail.theight);
    std::printf("Full size:   %4d x %d\n", data.sizes.raw_width, data.sizes.raw_height);
}

void Identify::printPicture(const Options& options, const std::string& file, LibRaw& raw)
{
    const libraw_data_t& data = raw.imgdata;
    if (!options.FVerbose) {
        std::printf("%s is a %s %s image.\n", file.c_str(), data.idata.make, data.idata.model);
        return;
    }
    int width = 0;
    int height = 0;
    outputSize(options, raw, width, height);
    std::printf("Image size:  %4d x %d\n", data.sizes.width, data.sizes.height);
    std::printf("Output size: %4d x %d\n", width, height);
    // This line is left open, because both the filter pattern and the daylight line begin with a
    // line break.
    std::printf("Raw colors: %d", data.idata.colors);
    if (data.idata.filters != 0)
        printFilterPattern(raw);
    std::printf("\nDaylight multipliers:");
    for (int c = 0; c < data.idata.colors && c < 4; ++c)
        std::printf(" %f", data.color.pre_mul[c]);
    if (data.color.cam_mul[0] > 0) {
        std::printf("\nCamera multipliers:");
        for (float multiplier : data.color.cam_mul)
            std::printf(" %f", multiplier);
    }
    std::putchar('\n');
}

}  // namespace Tessary
