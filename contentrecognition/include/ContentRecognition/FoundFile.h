#pragma once
// What content recognition hands to the engine for every file it finds.

#include "FileInf/EFileType.h"
#include "Utils/ExtentSet.h"

#include <string_view>

namespace Log
{
class ObjectDescriber;
}

namespace ContentRecognition
{

class ContentType;

struct FoundFile
{
    static constexpr size_t NameSize = 40;

    /// The recognised type; null for a file delivered by reassembly.
    ContentType* contentType = nullptr;
    FileInf::EFileType fileTypeId = FileInf::ftUnknown;
    /// The file's bytes as absolute extents of the scanned view, in file order; the total
    /// length is the file's size.
    Utils::ExtentSet extents;
    /// NUL-terminated, at most 39 characters; empty when the file has no name.
    char name[NameSize] = {};
    /// False for a rebuilt file whose layout its format's checks did not confirm: it is saved,
    /// but listed as incomplete.
    bool verified = true;

    /// Takes at most the first 39 bytes of the text (up to its first NUL) and zero-fills the
    /// rest of the name.
    void setName(std::string_view text);

    /// FileTypeId, Extents, Name and Verified.
    void describe(Log::ObjectDescriber& describer) const;
};

}  // namespace ContentRecognition
