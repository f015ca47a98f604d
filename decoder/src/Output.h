#pragma once
// Where the output of one file goes: standard output, or a file named as dcraw names it.

#include "Options.h"

#include <cstdio>
#include <string>

namespace Tessary
{

/// Which raw picture of its file an output holds, for the names "-s all" gives.
struct Shot
{
    unsigned FIndex = 0;
    unsigned FCount = 0;  ///< raw pictures in the file
};

/// One picture's or thumbnail's destination. With -c it is standard output; otherwise a file
/// beside the input: the input's path without its extension, "_N" with -s all, ".thumb" with
/// -e, and the extension of what is written. The extension is only cut from the input's own
/// name, never from a folder of its path, so that the output stays in the input's folder.
class Output
{
public:
    /// Opens the destination; a file that cannot be created is reported as dcraw reports it.
    /// With -v, says where the data goes.
    Output(const Options& options, const std::string& input, const Shot& shot, const char* extension);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    /// The file name dcraw gives the output of input (without -c).
    [[nodiscard]] static std::string fileName(const Options& options, const std::string& input, const Shot& shot,
                                              const char* extension);

    bool ok() const { return FStream != nullptr; }
    void write(const void* data, size_t size);
    /// Writes a PNM header: the magic line, the size and the largest sample value.
    void header(const char* magic, unsigned width, unsigned height, unsigned maximum);
    /// Copies everything a file descriptor holds from its start.
    void copyFrom(int descriptor);

private:
    std::FILE* FStream = nullptr;
    std::string FName;
    bool FOwned = false;
};

}  // namespace Tessary
