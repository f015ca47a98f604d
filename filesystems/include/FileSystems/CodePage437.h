#pragma once
// Short names in FAT directories are bytes of the OEM code page the volume was written with;
// code page 437 is what FAT drivers assume when nothing else is known. Wherever a short name
// becomes text for a person or a file name, it is decoded through these functions.

#include <cstddef>
#include <cstdint>
#include <string>

namespace FileSystems
{

/// Decodes code-page 437 bytes into UTF-8: bytes below 0x80 are ASCII, the others the
/// letters, symbols and box-drawing characters of the code page.
std::string cp437ToUTF8(const uint8_t* bytes, size_t length);

/// The short name of a 32-byte directory entry as UTF-8: base name (bytes 0-7) and extension
/// (bytes 8-10), each with spaces, tabs and NULs trimmed from both ends, joined with "." when
/// the extension is not empty. A leading 0x05 stands for 0xE5; a leading 0xE5 (the deleted
/// marker, whose real first letter is lost) becomes "?". Case flags are not applied.
std::string shortNameToUTF8(const uint8_t* entry);

}  // namespace FileSystems
