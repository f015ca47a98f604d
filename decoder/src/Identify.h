#pragma once
// What -i prints of a file, in dcraw's words and layout.

#include "Options.h"

#include <string>

class LibRaw;

namespace Tessary
{

/// The identification of an opened file: with -i the camera line, with -i -v the metadata
/// and the picture's sizes, colours and multipliers, line by line as dcraw prints them.
class Identify
{
public:
    /// The metadata block of -i -v, printed before the decision whether the file decodes
    /// (so it is printed for files the decoder recognises but cannot decode, too).
    static void printMetadata(const std::string& file, LibRaw& raw, unsigned rawCount);
    /// The part for a file that decodes: with -v its sizes, filter pattern and multipliers,
    /// without it the line "FILE is a MAKE MODEL image.".
    static void printPicture(const Options& options, const std::string& file, LibRaw& raw);
};

}  // namespace Tessary
