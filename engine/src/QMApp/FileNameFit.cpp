#include "QMApp/FileNameFit.h"

namespace QMApp
{

std::string_view cutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Back to the first byte of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string composeFileName(std::string_view stem, std::string_view suffix, std::string_view extension)
{
    // At least one byte of the stem stays.
    const size_t fixed = suffix.size() + (extension.empty() ? 0 : 1);
    if (!extension.empty() && fixed + extension.size() + 1 > kMaxFileNameBytes)
        extension = cutUtf8(extension, kMaxFileNameBytes > fixed + 1 ? kMaxFileNameBytes - fixed - 1 : 0);
    const size_t tail = fixed + extension.size();
    std::string name(cutUtf8(stem, kMaxFileNameBytes > tail ? kMaxFileNameBytes - tail : 0));
    name += suffix;
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

}  // namespace QMApp
