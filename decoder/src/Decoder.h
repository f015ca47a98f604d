#pragma once
// The decoding work of Tessary: its options, and one file decoded or its thumbnail written.

#include <cstdio>
#include <string>
#include <vector>

namespace Tessary
{

/// The command-line options Tessary understands (a subset of dcraw's, with dcraw's meaning).
struct Options
{
    bool FToStandardOutput = false;  ///< -c
    bool FThumbnail = false;         ///< -e
    bool FHalfSize = false;          ///< -h
    int FOutputColor = 1;            ///< -o N: 0 raw, 1 sRGB, 2 Adobe, 3 Wide, 4 ProPhoto, 5 XYZ
    std::string FCameraProfile;      ///< -p: a profile file, or "embed"
    std::vector<std::string> FFiles;
};

/// Parses the arguments after the program name; false (with the message printed) for an
/// unknown option or a missing value.
[[nodiscard]] bool parseOptions(int argc, char** argv, Options& options);

/// Prints the usage text to standard output.
void printUsage(const char* program);

/// Decodes one file as the options say: its embedded thumbnail (JPEG as stored, or a PPM)
/// or its picture as a PPM (P6, or P5 for one colour), to standard output or to a file
/// beside it. Problems are reported on standard error as dcraw words them.
void processFile(const Options& options, const std::string& file);

}  // namespace Tessary
