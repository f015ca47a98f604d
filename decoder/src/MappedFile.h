#pragma once
// A file to decode, mapped into memory where it is a regular file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessary
{

/// A regular file mapped into memory for the raw library and the own thumbnail search: both
/// read it faster from memory than through a stream. Anything else (a FIFO, a device) is not
/// mapped and is read through the library's own file stream.
class MappedFile
{
public:
    explicit MappedFile(const std::string& file);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    /// Whether the file could be opened; when not, error() is the errno of the attempt.
    bool opened() const { return FError == 0; }
    int error() const { return FError; }
    /// The mapped bytes; null for a file that is not mapped.
    const uint8_t* data() const { return FData; }
    size_t size() const { return FSize; }

private:
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    int FError = 0;
};

}  // namespace Tessary
