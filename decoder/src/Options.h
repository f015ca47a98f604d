#pragma once
// Tessary's command line: dcraw's options with dcraw's meanings, parsed as dcraw parses them.

#include <climits>
#include <string>
#include <vector>

namespace Tessary
{

/// What the options ask for. Each field holds the value as dcraw keeps it, so that the
/// decoder's parameters can be set from it one to one.
struct Options
{
    bool FVerbose = false;            ///< -v
    bool FToStandardOutput = false;   ///< -c
    bool FThumbnail = false;          ///< -e
    bool FIdentify = false;           ///< -i
    bool FTimestamp = false;          ///< -z
    bool FCameraWhiteBalance = false; ///< -w
    bool FAutoWhiteBalance = false;   ///< -a, and -A
    unsigned FGreyBox[4] = {0, 0, UINT_MAX, UINT_MAX};  ///< -A x y w h
    float FUserMultipliers[4] = {0, 0, 0, 0};           ///< -r r g b g
    int FCameraMatrix = -1;           ///< +M 3, -M 0; -1 when neither is given
    double FAberration[2] = {1, 1};   ///< -C r b, kept as 1/r and 1/b
    std::string FBadPixels;           ///< -P
    std::string FDarkFrame;           ///< -K
    int FBlack = -1;                  ///< -k; -1 when not given
    int FSaturation = 0;              ///< -S; 0 when not given
    float FThreshold = 0;             ///< -n
    int FHighlight = 0;               ///< -H
    int FFlip = -1;                   ///< -t; -1 when not given
    int FOutputColor = 1;             ///< -o N
    std::string FOutputProfile;       ///< -o FILE
    std::string FCameraProfile;       ///< -p FILE or "embed"
    int FDocumentMode = 0;            ///< 1 after -d, 2 or more after -D (or -d twice)
    bool FFujiRotate = true;          ///< cleared by -j
    bool FNoAutoBright = false;       ///< -W, -4
    float FBright = 1;                ///< -b
    double FGamma[2] = {0.45, 4.5};   ///< -g p ts, kept as 1/p and ts
    int FQuality = -1;                ///< -q; -1 when not given
    bool FHalfSize = false;           ///< -h
    bool FFourColor = false;          ///< -f
    int FMedianPasses = 0;            ///< -m
    unsigned FShot = 0;               ///< -s N
    bool FAllShots = false;           ///< -s all
    int FBitsPerSample = 8;           ///< -6, -4
    bool FTiff = false;               ///< -T
    std::vector<std::string> FFiles;
};

/// Parses the arguments after the program name as dcraw does: options while an argument
/// begins with '-' or '+', each named by its second character, then the files. False, with
/// dcraw's message on standard error, for an unknown option, a value that is not a number
/// where one is needed, or no file.
[[nodiscard]] bool parseOptions(int argc, char** argv, Options& options);

/// Prints the usage text to standard output: every option, and what this decoder does not do
/// of them.
void printUsage(const char* program);

}  // namespace Tessary
