/*
 * Reports what dcraw would have printed while developing a picture, worked out around the
 * library's silent run. The constructor copies black level, saturation, filter pattern and sizes
 * before processing; print then combines that copy with the options and the warnings that
 * processing raised. Warnings and dark frame faults appear without the verbose option, step lines
 * only with it. The order of the blocks in print is the order of the lines on standard error, so a
 * new message has to stand where its step belongs.
 */
#include "StepReport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <libraw/libraw.h>

namespace Tessary
{
namespace
{

// dcraw's black level: the black of the file with the smallest of its per-colour blacks and
// of its black pattern folded in, unless -k gives one.
int darknessOf(const Options& options, const libraw_colordata_t& color)
{
    if (options.FBlack >= 0)
        return options.FBlack;
    // Common black, smallest colour and smallest pattern cell add up: black 2000, colours 10, 12,
    // 11, 12 and pattern 4, 5, 6, 7 give 2000 + 10 + 4 = 2014.
    const unsigned colourBlack = std::min({color.cblack[0], color.cblack[1], color.cblack[2], color.cblack[3]});
    unsigned patternBlack = color.cblack[6];
    // The pattern is cblack[4] by cblack[5] values starting at cblack[6]; the limit keeps a large
    // product from running the loop past the array.
    const unsigned patternSize = std::min<unsigned>(color.cblack[4] * color.cblack[5], LIBRAW_CBLACK_SIZE - 6);
    for (unsigned i = 0; i < patternSize; ++i)
        patternBlack = std::min(patternBlack, color.cblack[6 + i]);
    return static_cast<int>(color.black + colourBlack + patternBlack);
}

// What is wrong with a dark frame, judged as dcraw judges it: its header must be "P5" and
// three numbers (comments allowed), the picture's width and height and 65535.
enum class DarkFrameFault
{
    None,
    Unreadable,
    NotPgm,
    WrongSize,
};

DarkFrameFault darkFrameFault(const std::string& file, int width, int height)
{
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr)
        return DarkFrameFault::Unreadable;
    bool error = std::fgetc(stream) != 'P' || std::fgetc(stream) != '5';
    unsigned long long dimensions[3] = {0, 0, 0};
    int found = 0;
    bool comment = false;
    bool number = false;
    int c = 0;
    // Ends at the third completed number, the end of the file or a bad character. The samples
    // after the header are not looked at.
    while (!error && found < 3 && (c = std::fgetc(stream)) != EOF) {
        if (c == '#')
            comment = true;
        if (c == '\n')
            comment = false;
        if (comment)
            continue;
        if (std::isdigit(c))
            number = true;
        if (!number)
            continue;
        // The cap keeps a long run of digits from overflowing. It lies above any 32-bit size, so a
        // capped number still ends as WrongSize.
        if (std::isdigit(c))
            dimensions[found] = std::min(dimensions[found] * 10 + unsigned(c - '0'), 1ULL << 40);
        else if (std::isspace(c)) {
            // A number counts only once white space follows it, so a file that stops right after
            // 65535 is NotPgm. The newline that closes a comment also ends a number the comment
            // interrupted.
            number = false;
            ++found;
        } else {
            error = true;
        }
    }
    std::fclose(stream);
    if (error || found < 3)
        return DarkFrameFault::NotPgm;
    if (dimensions[0] != unsigned(width) || dimensions[1] != unsigned(height) || dimensions[2] != 65535)
        return DarkFrameFault::WrongSize;
    return DarkFrameFault::None;
}

}  // namespace

// FOptions is a reference, so the options have to outlive the report.
StepReport::StepReport(const Options& options, const std::string& file, LibRaw& raw)
    : FOptions(options), FFile(file)
{
    const libraw_data_t& data = raw.imgdata;
    FDarkness = darknessOf(options, data.color);
    FSaturation = options.FSaturation > 0 ? options.FSaturation : static_cast<int>(data.color.maximum);
    FFilters = data.idata.filters;
    FColors = data.idata.colors;
    FFujiWidth = raw.get_internal_data_pointer()->internal_output_params.fuji_width;
    FPixelAspect = data.sizes.pixel_aspect;
    FWidth = data.sizes.width;
    FHeight = data.sizes.height;
}

void StepReport::print(LibRaw& raw) const
{
    const unsigned warnings = raw.imgdata.process_warnings;
    const bool verbose = FOptions.FVerbose;
    printDarkFrame();
    // From document mode 2 on the raw values stay unscaled, so white balance, denoising and
    // scaling have nothing to tell.
    if (FOptions.FDocumentMode < 2) {
        if (warnings & LIBRAW_WARN_BAD_CAMERA_WB)
            std::fprintf(stderr, "%s: Cannot use camera white balance.\n", FFile.c_str());
        if (verbose && FOptions.FThreshold != 0)
            std::fprintf(stderr, "Wavelet denoising...\n");
        if (verbose)
            printScaling(raw);
    }
    if (verbose)
        printInterpolation();
    // Four colours (-f, or half size) are mixed back to three before the median filter.
    const bool fourColours = FFilters > 1000 && FColors == 3 && (FOptions.FFourColor || FOptions.FHalfSize);
    // With exactly one of the two options the count returns to three; with both it stays at four,
    // and the median lines below are left out.
    const bool mixGreen = fourColours && (FOptions.FFourColor != FOptions.FHalfSize);
    const int colours = fourColours && !mixGreen ? 4 : FColors;
    if (verbose && colours == 3)
        for (int pass = 1; pass <= FOptions.FMedianPasses; ++pass)
            std::fprintf(stderr, "Median filter pass %d...\n", pass);
    if (verbose && FOptions.FHighlight == 2)
        std::fprintf(stderr, "Blending highlights...\n");
    if (verbose && FOptions.FHighlight > 2)
        std::fprintf(stderr, "Rebuilding highlights...\n");
    if (verbose && FOptions.FFujiRotate && FFujiWidth != 0)
        std::fprintf(stderr, "Rotating image 45 degrees...\n");
    printProfile(warnings);
    if (verbose) {
        static const char* const kColourSpaces[] = {"sRGB", "Adobe RGB (1998)", "WideGamut D65", "ProPhoto D65", "XYZ", "ACES"};
        const int space = raw.imgdata.params.output_color;
        // The range check also guards the index below: output_color 3 reads kColourSpaces[2],
        // WideGamut D65.
        if (raw.get_internal_data_pointer()->internal_output_params.raw_color != 0 || space < 1 || space > 6)
            std::fprintf(stderr, "Building histograms...\n");
        else
            std::fprintf(stderr, "Converting to %s colorspace...\n", kColourSpaces[space - 1]);
    }
    if (verbose && FOptions.FFujiRotate && FPixelAspect != 1)
        std::fprintf(stderr, "Stretching the image...\n");
}

void StepReport::printScaling(LibRaw& raw) const
{
    const float* multipliers = raw.imgdata.color.pre_mul;
    std::fprintf(stderr, "Scaling with darkness %d, saturation %d, and\nmultipliers", FDarkness, FSaturation);
    for (int c = 0; c < 4; ++c)
        std::fprintf(stderr, " %f", multipliers[c]);
    std::fputc('\n', stderr);
}

void StepReport::printInterpolation() const
{
    // Half-size pictures and document mode are not interpolated.
    if (FFilters == 0 || FOptions.FHalfSize || FOptions.FDocumentMode != 0)
        return;
    // An unset quality becomes 3, or 2 for a picture with a Fuji width.
    const int quality = FOptions.FQuality >= 0 ? FOptions.FQuality : 2 + (FFujiWidth == 0 ? 1 : 0);
    const bool fourColours = FFilters > 1000 && FColors == 3 && FOptions.FFourColor;
    const int colours = fourColours ? 4 : FColors;
    // The order of the tests matters: quality 0 wins even with four colours, while four colours
    // override 2 and 3.
    if (quality == 0) {
        std::fprintf(stderr, "Bilinear interpolation...\n");
    } else if (quality == 1 || colours > 3) {
        // VNG begins with a bilinear pass.
        std::fprintf(stderr, "Bilinear interpolation...\n");
        std::fprintf(stderr, "VNG interpolation...\n");
    } else if (quality == 2 && FFilters > 1000) {
        std::fprintf(stderr, "PPG interpolation...\n");
    } else if (FFilters == 9) {
        // Quality 3 gives 3 passes, quality 2 gives 1.
        std::fprintf(stderr, "%d-pass X-Trans interpolation...\n", quality * 2 - 3);
    } else {
        std::fprintf(stderr, "AHD interpolation...\n");
    }
}

void StepReport::printProfile(unsigned warnings) const
{
    if (FOptions.FCameraProfile.empty())
        return;
    if (warnings & LIBRAW_WARN_NO_EMBEDDED_PROFILE)
        std::fprintf(stderr, "%s has no embedded profile.\n", FFile.c_str());
    // Without an input profile there is nothing to convert from, so a bad output profile goes
    // unmentioned.
    if (warnings & (LIBRAW_WARN_NO_EMBEDDED_PROFILE | LIBRAW_WARN_NO_INPUT_PROFILE))
        return;
    if (warnings & LIBRAW_WARN_BAD_OUTPUT_PROFILE) {
        std::fprintf(stderr, "Cannot open file %s!\n", FOptions.FOutputProfile.c_str());
        return;
    }
    if (FOptions.FVerbose)
        std::fprintf(stderr, "Applying color profile...\n");
}

void StepReport::printDarkFrame() const
{
    // The library tells only some of these faults, so the frame is judged here.
    const std::string& frame = FOptions.FDarkFrame;
    if (frame.empty())
        return;
    switch (darkFrameFault(frame, FWidth, FHeight)) {
    // perror reads errno as fopen left it, so no call that may change errno can come between the
    // two.
    case DarkFrameFault::Unreadable: std::perror(frame.c_str()); break;
    case DarkFrameFault::NotPgm: std::fprintf(stderr, "%s is not a valid PGM file!\n", frame.c_str()); break;
    case DarkFrameFault::WrongSize: std::fprintf(stderr, "%s has the wrong dimensions!\n", frame.c_str()); break;
    case DarkFrameFault::None: break;
    }
}

}  // namespace Tessary
