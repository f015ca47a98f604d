#pragma once
// The messages of the decoding steps: dcraw's warnings, and with -v each step it takes.

#include "Options.h"

#include <string>

class LibRaw;

namespace Tessary
{

/// What one decode tells on standard error between loading the raw data and writing the
/// picture, in dcraw's order and words. The raw library runs the steps without a word, so
/// the report is made from the options, the state before the steps and the library's
/// warnings after them.
class StepReport
{
public:
    /// Takes the state the messages need from raw, which has unpacked the raw data and not
    /// yet processed it.
    StepReport(const Options& options, const std::string& file, LibRaw& raw);

    /// The black level the steps take off, as dcraw counts it.
    int darkness() const { return FDarkness; }

    /// Prints the report of raw's finished processing.
    void print(LibRaw& raw) const;

private:
    void printScaling(LibRaw& raw) const;
    void printInterpolation() const;
    void printProfile(unsigned warnings) const;
    void printDarkFrame() const;

    const Options& FOptions;
    std::string FFile;
    int FDarkness = 0;
    int FSaturation = 0;
    unsigned FFilters = 0;
    int FColors = 0;
    int FFujiWidth = 0;
    double FPixelAspect = 1;
    int FWidth = 0;
    int FHeight = 0;
};

}  // namespace Tessary
