/*
 * Escapes the characters that log text uses for its own structure, and in quote mode also puts
 * values with spaces in quotes.
 */
#include "Log/ValueQuoter.h"

namespace Log
{

// Returns either the text itself or a view of FBuffer, which the next call that has to escape or
// quote overwrites.
std::string_view ValueQuoter::quote(std::string_view text)
{
    const std::string_view triggers = FQuoteMode ? std::string_view(" []'\\") : std::string_view("[]\\");
    if (text.find_first_of(triggers) == std::string_view::npos)
        return text;

    FBuffer.clear();
    bool hasSpace = false;
    for (const char c : text)
    {
        if (c == '[' || c == ']' || c == '\\' || (FQuoteMode && c == '\''))
            FBuffer += '\\';
        else if (c == ' ')
            hasSpace = true;
        FBuffer += c;
    }
    // In quote mode "a b" becomes "'a b'", while "a[b" has no space and becomes just "a\[b".
    if (FQuoteMode && hasSpace)
    {
        FBuffer.insert(FBuffer.begin(), '\'');
        FBuffer += '\'';
    }
    return FBuffer;
}

}  // namespace Log
