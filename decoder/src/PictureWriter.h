#pragma once
// The decoded picture, written as dcraw writes it.

#include "Options.h"
#include "Output.h"

#include <string>

class LibRaw;

namespace Tessary
{

/// Writes raw's processed picture as a PGM, PPM or PAM (by its colours; 8 or 16 bits) or a
/// TIFF (-T) through the raw library's own writer, to standard output or the file dcraw
/// would name.
class PictureWriter
{
public:
    /// False, with dcraw's message, when the picture could not be written.
    [[nodiscard]] static bool write(const Options& options, const std::string& file, const Shot& shot, LibRaw& raw);

private:
    /// Document mode (-d, -D) gives one sample per pixel: the colour the sensor saw there.
    /// Folds each pixel's samples into the first and makes the picture one colour, as the
    /// raw library's steps leave it in three.
    static void foldToOneColour(LibRaw& raw);
};

}  // namespace Tessary
