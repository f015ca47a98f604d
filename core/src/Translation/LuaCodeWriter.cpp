#include "Translation/LuaCodeWriter.h"

#include "Translation/LuaText.h"

namespace Translation
{

void LuaCodeWriter::appendCode(std::string_view text)
{
    FCode.reserve(FCode.size() + text.size());
    for (const char c : text) {
        FCode += c;
        advance();
    }
}

void LuaCodeWriter::appendValue(std::string_view value)
{
    switch (FState) {
    case EState::kCode:
        appendLuaStringLiteral(FCode, value);
        FRunStart = FCode.size();
        return;
    case EState::kShortString:
        // A backslash of the template right before the value would escape the value's first
        // byte: doubled, it stands for itself and the value starts on its own.
        if (FEscapePending)
            FCode += '\\';
        FEscapePending = false;
        appendLuaStringContent(FCode, value);
        return;
    case EState::kLongString: {
        // Nothing can be escaped inside a long string: it is closed around the value.
        const std::string equals(static_cast<size_t>(FLevel), '=');
        FCode.append("]").append(equals).append("] .. ");
        appendLuaStringLiteral(FCode, value);
        FCode.append(" .. [").append(equals).append("[");
        FRunStart = FCode.size();
        return;
    }
    case EState::kLineComment:
    case EState::kLongComment: return;
    }
}

void LuaCodeWriter::enter(EState state)
{
    FState = state;
    FRunStart = FCode.size();
    FEscapePending = false;
}

int LuaCodeWriter::openingLevelEndingHere(size_t from) const
{
    // FCode ends with '['; walk back over '=' to the opening '['.
    if (FCode.empty() || FCode.back() != '[')
        return -1;
    size_t position = FCode.size() - 1;
    int level = 0;
    while (position > from && FCode[position - 1] == '=') {
        --position;
        ++level;
    }
    if (position <= from || FCode[position - 1] != '[')
        return -1;
    return level;
}

bool LuaCodeWriter::closingBracketEndsHere() const
{
    const size_t length = static_cast<size_t>(FLevel) + 2;
    if (FCode.size() < FRunStart + length || FCode.back() != ']')
        return false;
    const size_t begin = FCode.size() - length;
    if (FCode[begin] != ']')
        return false;
    for (size_t i = begin + 1; i + 1 < FCode.size(); ++i)
        if (FCode[i] != '=')
            return false;
    return true;
}

void LuaCodeWriter::advance()
{
    const char c = FCode.back();
    switch (FState) {
    case EState::kCode:
        if (c == '"' || c == '\'') {
            enter(EState::kShortString);
            FQuote = c;
        } else if (c == '[') {
            const int level = openingLevelEndingHere(FRunStart);
            if (level >= 0) {
                enter(EState::kLongString);
                FLevel = level;
            }
        } else if (c == '-' && FCode.size() >= FRunStart + 2 && FCode[FCode.size() - 2] == '-') {
            enter(EState::kLineComment);
        }
        return;
    case EState::kShortString:
        if (FEscapePending)
            FEscapePending = false;
        else if (c == '\\')
            FEscapePending = true;
        else if (c == FQuote || c == '\n')
            enter(EState::kCode);  // a line break ends an unfinished string: Lua reports it
        return;
    case EState::kLongString:
    case EState::kLongComment:
        if (c == ']' && closingBracketEndsHere())
            enter(EState::kCode);
        return;
    case EState::kLineComment:
        if (c == '\n') {
            enter(EState::kCode);
        } else if (c == '[') {
            // "--[[" and "--[==[" open a long comment only right after the dashes.
            const int level = openingLevelEndingHere(FRunStart);
            if (level >= 0 && FCode.size() == FRunStart + static_cast<size_t>(level) + 2) {
                enter(EState::kLongComment);
                FLevel = level;
            }
        }
        return;
    }
}

}  // namespace Translation
