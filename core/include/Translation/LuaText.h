#pragma once
// Turning texts into Lua source safely. Texts that come from outside (names read from a
// scanned disk, user values) reach translation code only as string literals written here, so
// no byte of them can end the literal or become code.

#include <string>
#include <string_view>

namespace Translation
{

/// Appends the text as a Lua 5.1 string literal in double quotes: "\\", "\"", "\n" and "\r"
/// escaped as such, every other byte below 0x20 and 0x7F as "\ddd" (always three digits, so
/// a digit that follows cannot join it). Other bytes, also invalid UTF-8, are copied.
void appendLuaStringLiteral(std::string& out, std::string_view text);

/// Appends the text escaped as the inside of a Lua 5.1 string literal, as above, with the
/// apostrophe escaped too, so it may stand inside a string of either quote.
void appendLuaStringContent(std::string& out, std::string_view text);

/// True for a plain decimal number: an optional "-", one or more digits, and optionally "."
/// followed by one or more digits. Nothing else counts ("1e3", "0x10", "inf", " 1", "1.").
bool isPlainDecimal(std::string_view text);

}  // namespace Translation
