#pragma once
// Saved-file names that fit a Linux file system's 255-byte name limit.

#include <cstddef>
#include <string>
#include <string_view>

namespace QMApp
{

/// The longest file name, in bytes, that Linux file systems take.
inline constexpr size_t kMaxFileNameBytes = 255;

/// stem + suffix (such as " (2)"), then "." and the extension when there is one. A result over
/// 255 bytes loses bytes from the end of the stem, at a UTF-8 character boundary, so that the
/// suffix and the extension stay whole; an extension that alone leaves no room is cut too.
[[nodiscard]] std::string composeFileName(std::string_view stem, std::string_view suffix,
                                          std::string_view extension);

/// The longest prefix of text of at most maxBytes bytes that ends on a character boundary.
[[nodiscard]] std::string_view cutUtf8(std::string_view text, size_t maxBytes);

}  // namespace QMApp
