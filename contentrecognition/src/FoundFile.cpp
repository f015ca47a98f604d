/*
 * Keeps a found file's name in a fixed, zero-padded buffer and reports the record's fields to a
 * log describer.
 */
#include "ContentRecognition/FoundFile.h"

#include "Log/ObjectDescriber.h"

#include <algorithm>
#include <cstring>

namespace ContentRecognition
{

void FoundFile::setName(std::string_view text)
{
    const size_t end = text.find('\0');
    // The limit of NameSize - 1 leaves the memset at least one byte to zero as terminator.
    const size_t length = std::min({text.size(), end, NameSize - 1});
    std::memcpy(name, text.data(), length);
    std::memset(name + length, 0, NameSize - length);
}

void FoundFile::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FileTypeId", static_cast<int32_t>(fileTypeId));
    describer.field("Extents", extents);
    describer.field("Name", std::string_view(name, strnlen(name, NameSize)));
    describer.field("Verified", verified);
}

}  // namespace ContentRecognition
