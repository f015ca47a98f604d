#pragma once
// An anonymous file in memory, for the raw library's writers.

#include <string>

namespace Tessary
{

/// The raw library writes its pictures and thumbnails only to a file it opens by name. It
/// writes into this file in memory, whose contents are then copied to the destination:
/// standard output may be a pipe or a socket, which cannot be opened again by name.
class MemoryFile
{
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool ok() const { return FDescriptor >= 0; }
    int descriptor() const { return FDescriptor; }
    /// A name under which the file can be opened again.
    std::string path() const;

private:
    int FDescriptor;
};

}  // namespace Tessary
