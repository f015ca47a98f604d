#pragma once
// Builds the Lua source of a code token: the template's own text goes in as code, and every
// value (a variable, another string, the result of nested code) goes in as string data, never
// as code. The writer follows the Lua 5.1 lexer over the template's text, so a value lands as
// one whole string literal wherever it stands: outside a string it is written as a quoted
// literal; inside a quoted string the template already opened ("$(X)" or 'size $(X)') it is
// written escaped into that string; inside a long string ([[...]]) that string is closed, the
// value joined on with ".." as a quoted literal and the string opened again; inside a comment
// it is left out. Templates that quote their variables and templates that do not both give
// valid code, and no byte of a value can end a string or start code.

#include <cstdint>
#include <string>
#include <string_view>

namespace Translation
{

class LuaCodeWriter
{
public:
    /// Appends template text: it is code, and it moves the lexer state on.
    void appendCode(std::string_view text);
    /// Appends a value as string data where the template text so far stands.
    void appendValue(std::string_view value);

    [[nodiscard]] const std::string& code() const { return FCode; }

private:
    enum class EState : uint8_t
    {
        kCode,
        kShortString,  ///< inside '...' or "..." (FQuote)
        kLongString,  ///< inside [==[ ... ]==] (FLevel equal signs)
        kLineComment,
        kLongComment,  ///< inside --[==[ ... ]==]
    };

    /// Moves the lexer state over the character just appended at FCode's end.
    void advance();
    /// The level of a long bracket "[", "="..., "[" that ends at FCode's end and begins at or
    /// after from ("[[" 0, "[=[" 1...), or -1 when there is none.
    [[nodiscard]] int openingLevelEndingHere(size_t from) const;
    /// Whether FCode ends with the closing bracket of FLevel ("]]", "]=]"...) that begins at or
    /// after FRunStart.
    [[nodiscard]] bool closingBracketEndsHere() const;
    void enter(EState state);

    std::string FCode;
    EState FState = EState::kCode;
    char FQuote = 0;
    bool FEscapePending = false;  ///< the last character inside a short string was a backslash
    int FLevel = 0;
    /// Where the text of the present state begins: the lexer never looks back past it (into a
    /// string that ended, or a value written as a literal).
    size_t FRunStart = 0;
};

}  // namespace Translation
