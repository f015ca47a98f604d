/*
 * Writes text as Lua string source and recognises plain decimal numbers.
 */
#include "Translation/LuaText.h"

namespace Translation
{

void appendLuaStringContent(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        // Both quote kinds are escaped, so the content fits a string of either kind.
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            // Three digits are always written, so a digit that follows is not read as part of the
            // escape: byte 7 before '1' becomes \0071.
            if (byte < 0x20 || byte == 0x7F) {
                out += '\\';
                out += static_cast<char>('0' + byte / 100);
                out += static_cast<char>('0' + byte / 10 % 10);
                out += static_cast<char>('0' + byte % 10);
            }
            else
                out += c;
        }
    }
}

void appendLuaStringLiteral(std::string& out, std::string_view text)
{
    out += '"';
    appendLuaStringContent(out, text);
    out += '"';
}

// Accepts "-12.5" and "007"; rejects "", "-", ".5", "5.", "+1" and "1e3", as digits are required
// on both sides of a point.
bool isPlainDecimal(std::string_view text)
{
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    const auto digits = [&text, &i]() {
        const size_t begin = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > begin;
    };
    if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

}  // namespace Translation
