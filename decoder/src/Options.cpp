/*
 * Turns the command line into an Options object and prints the usage text. Parsing goes from left
 * to right: for each option the values that must be numbers are checked first, then the option is
 * read and its fields are set, and what remains is taken as files. Later options overwrite earlier
 * ones where they share a field. The table of numeric options and the reading switch describe the
 * same options and have to be changed together.
 */
#include "Options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libraw/libraw.h>

namespace Tessary
{
namespace
{

// The options that take numbers, and how many each takes; each of them must begin with a
// digit (so "-b .5" and "-k -1" are refused, as dcraw refuses them).
struct NumericOption
{
    char FName;
    int FCount;
};
// Each count must equal the number of values readOption takes for that letter, or a value would be
// read unchecked. The options s and o are left out because they also accept text.
constexpr NumericOption kNumericOptions[] = {{'n', 1}, {'b', 1}, {'r', 4}, {'k', 1}, {'S', 1}, {'t', 1},
                                             {'q', 1}, {'m', 1}, {'H', 1}, {'A', 4}, {'C', 2}, {'g', 2}};

// The arguments with dcraw's reading of them: past the last one, every argument is empty.
class Arguments
{
public:
    Arguments(int argc, char** argv) : FCount(argc), FValues(argv) {}

    // The empty string lets callers look at the first character without a bounds check; a missing
    // number then fails the digit test like any other text.
    const char* at(int index) const { return index < FCount ? FValues[index] : ""; }
    int count() const { return FCount; }

private:
    int FCount;
    char** FValues;
};

// Text without a leading number gives 0. The lower limit is one above INT_MIN so that the result
// can always be negated, which the abs call for -s relies on.
int numberOf(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN + 1)
        return INT_MIN + 1;
    return static_cast<int>(value);
}

// Reads as far as the text is a number, so "1.5x" gives 1.5, and gives 0 where there is none.
double realOf(const char* text)
{
    return std::strtod(text, nullptr);
}

// Looks only at the first character of each value, so "3x" passes and is later read as 3. Options
// not in the table have nothing to check and pass.
bool numbersFollow(const Arguments& arguments, int first, char option)
{
    for (const NumericOption& numeric : kNumericOptions) {
        if (numeric.FName != option)
            continue;
        for (int i = 0; i < numeric.FCount; ++i)
            if (!std::isdigit(static_cast<unsigned char>(arguments.at(first + i)[0])))
                return false;
    }
    return true;
}

// Reads one option and its values; false for an option that is not known.
bool readOption(const Arguments& arguments, int& arg, Options& options)
{
    // Only the first two characters count: "-half" is read as -h. The sign matters to M alone, so
    // +v does the same as -v.
    const char sign = arguments.at(arg)[0];
    const char option = arguments.at(arg)[1];
    // From here arg stands on the first value, and each call of next moves it on by one. It may
    // end beyond argc when a value is missing, which at() and the loops in parseOptions allow for.
    ++arg;
    auto next = [&]() { return arguments.at(arg++); };
    switch (option) {
    case 'n': options.FThreshold = static_cast<float>(realOf(next())); break;
    case 'b': options.FBright = static_cast<float>(realOf(next())); break;
    case 'r':
        for (float& multiplier : options.FUserMultipliers)
            multiplier = static_cast<float>(realOf(next()));
        break;
    case 'C':
        // Kept as reciprocals: "-C 1.25 0.8" stores 0.8 and 1.25.
        options.FAberration[0] = 1 / realOf(next());
        options.FAberration[1] = 1 / realOf(next());
        break;
    case 'g':
        options.FGamma[0] = realOf(next());
        options.FGamma[1] = realOf(next());
        // A power of 0 is kept as it is, since it has no reciprocal; 2.222 becomes about 0.45.
        if (options.FGamma[0] != 0)
            options.FGamma[0] = 1 / options.FGamma[0];
        break;
    case 'k': options.FBlack = numberOf(next()); break;
    case 'S': options.FSaturation = numberOf(next()); break;
    case 't': options.FFlip = numberOf(next()); break;
    case 'q': options.FQuality = numberOf(next()); break;
    case 'm': options.FMedianPasses = numberOf(next()); break;
    case 'H': options.FHighlight = numberOf(next()); break;
    case 's': {
        const char* value = next();
        // The word "all" reads as number 0, so the shot index stays valid beside the flag. A minus
        // sign is dropped: "-s -1" selects picture 1.
        options.FShot = static_cast<unsigned>(std::abs(numberOf(value)));
        options.FAllShots = std::strcmp(value, "all") == 0;
        break;
    }
    case 'o': {
        const char* value = next();
        // Just a single digit is a colour space; "10" or "1.icc" is taken as the path of a
        // profile.
        if (std::isdigit(static_cast<unsigned char>(value[0])) && value[1] == '\0')
            options.FOutputColor = value[0] - '0';
        else
            options.FOutputProfile = value;
        break;
    }
    case 'p': options.FCameraProfile = next(); break;
    case 'P': options.FBadPixels = next(); break;
    case 'K': options.FDarkFrame = next(); break;
    case 'z': options.FTimestamp = true; break;
    case 'e': options.FThumbnail = true; break;
    case 'i': options.FIdentify = true; break;
    case 'c': options.FToStandardOutput = true; break;
    case 'v': options.FVerbose = true; break;
    case 'h': options.FHalfSize = true; break;
    case 'f': options.FFourColor = true; break;
    case 'A':
        // The numeric check has already ruled out a leading minus sign, so the conversion to
        // unsigned cannot wrap.
        for (unsigned& edge : options.FGreyBox)
            edge = static_cast<unsigned>(numberOf(next()));
        options.FAutoWhiteBalance = true;
        break;
    case 'a': options.FAutoWhiteBalance = true; break;
    case 'w': options.FCameraWhiteBalance = true; break;
    case 'M': options.FCameraMatrix = sign == '+' ? 3 : 0; break;
    // Each -d counts once and -D twice, so that -d -d is -D; both leave the pixels as shot.
    case 'D': options.FDocumentMode += 2; options.FFujiRotate = false; break;
    case 'd': options.FDocumentMode += 1; options.FFujiRotate = false; break;
    case 'j': options.FFujiRotate = false; break;
    case 'W': options.FNoAutoBright = true; break;
    case 'T': options.FTiff = true; break;
    // Options apply in order, so a -g given after -4 replaces this linear curve, while one given
    // before it is lost.
    case '4':
        options.FGamma[0] = options.FGamma[1] = 1;
        options.FNoAutoBright = true;
        options.FBitsPerSample = 16;
        break;
    case '6': options.FBitsPerSample = 16; break;
    default: return false;
    }
    return true;
}

}  // namespace

// On failure the options may be partly filled, since those before the faulty one have already been
// stored.
bool parseOptions(int argc, char** argv, Options& options)
{
    const Arguments arguments(argc, argv);
    int arg = 1;
    // The first argument without a sign ends the options for good: in "a.raw -v" the "-v" is a
    // second file name.
    while (arg < argc && (argv[arg][0] == '-' || argv[arg][0] == '+')) {
        // Taken before readOption, which moves arg on even for an unknown option; the message
        // below still needs the letter.
        const char option = argv[arg][1];
        if (!numbersFollow(arguments, arg + 1, option)) {
            std::fprintf(stderr, "Non-numeric argument to \"-%c\"\n", option);
            return false;
        }
        if (!readOption(arguments, arg, options)) {
            // A lone "-" has no letter, and printing its zero character would put a null byte into
            // the message.
            if (option == '\0')
                std::fprintf(stderr, "Unknown option \"-\".\n");
            else
                std::fprintf(stderr, "Unknown option \"-%c\".\n", option);
            return false;
        }
    }
    // If the last option lacked its value, arg is already past the end and this loop adds nothing.
    for (; arg < argc; ++arg)
        options.FFiles.emplace_back(argv[arg]);
    if (options.FFiles.empty()) {
        std::fprintf(stderr, "No files to process.\n");
        return false;
    }
    return true;
}

void printUsage(const char* program)
{
    std::printf("\nRaw photo decoder \"Tessary\" over LibRaw %s\n\n", LibRaw::version());
    std::printf("Usage:  %s [OPTION]... [FILE]...\n\n", program);
    static const char* const kLines[] = {
        "-v          Tell each step on standard error",
        "-c          Write the picture or thumbnail to standard output",
        "-e          Write the embedded thumbnail instead of the picture",
        "-i          Name each file's camera without decoding it",
        "-i -v       Show each file's metadata without decoding it",
        "-z          Set each file's dates to when the photo was taken",
        "-w          White balance: the camera's own, where the file holds it",
        "-a          White balance: averaged over the whole picture",
        "-A <x y w h>  White balance: averaged over this grey box",
        "-r <r g b g>  White balance: these four multipliers",
        "+M/-M       Use / do not use the colour matrix the file holds",
        "-C <r b>    Enlarge the red and blue layers by these factors (chromatic aberration)",
        "-P <file>   Mend the dead pixels listed in this file",
        "-K <file>   Subtract this dark frame (a 16-bit PGM of the raw picture)",
        "-k <num>    Black level",
        "-S <num>    Saturation level",
        "-n <num>    Threshold of the wavelet denoising",
        "-H [0-9]    Highlights: 0 clip, 1 leave unclipped, 2 blend, 3 to 9 rebuild",
        "-t [0-7]    Turn: 0 none, 3 half a turn, 5 a quarter left, 6 a quarter right",
        "-o [0-6]    Output colours: 0 raw, 1 sRGB, 2 Adobe, 3 Wide, 4 ProPhoto, 5 XYZ, 6 ACES",
        "-o <file>   Output ICC profile from this file (with -p)",
        "-p <file>   Camera ICC profile from this file, or \"embed\" for the file's own",
        "-d          Document mode: no colour, no interpolation",
        "-D          Document mode without scaling: the raw values",
        "-j          Do not stretch or turn the pixels of sensors that need it",
        "-W          Do not brighten the picture automatically",
        "-b <num>    Brightness (1.0 when not given)",
        "-g <p ts>   Gamma curve: power and toe slope (2.222 4.5 when not given)",
        "-q [0-3]    Interpolation: 0 bilinear, 1 VNG, 2 PPG, 3 AHD",
        "-h          Half size, without interpolation (faster than -q 0)",
        "-f          Interpolate the two greens as colours of their own",
        "-m <num>    Passes of a 3x3 median filter over R-G and B-G",
        "-s [0..N-1] Which raw picture of a file holding several, or \"all\"",
        "-6          16 bits per sample instead of 8",
        "-4          Linear 16 bits, as -6 -W -g 1 1",
        "-T          TIFF instead of PPM",
        "",
        "Not done, for the LibRaw decoder has no such step:",
        "- Sigma X3F (Foveon) files are not decoded.",
        "- -v does not list the dead pixels -P mended.",
        "- Thumbnails stored as raw data are written as PPM also with -T.",
        "- No \".badpixels\" file is looked for; give the list with -P.",
        "- -I (raw pixels from standard input) and -E (document mode with the masked",
        "  borders) are not accepted.",
        "",
    };
    // The lines are printed as plain text, not as formats, and puts ends each one, so an empty
    // entry makes a blank line.
    for (const char* line : kLines)
        std::puts(line);
}

}  // namespace Tessary
