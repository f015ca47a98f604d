#pragma once
// The qualified function name of a log line, reduced at compile time from the compiler's
// __PRETTY_FUNCTION__: return type, parameters, qualifiers and template arguments go, so
// "static std::map<int, int> Utils::Box<T>::scanFor(int) const [with T = int]" becomes
// "Utils::Box::scanFor" and a lambda inside it "Utils::Box::scanFor::<lambda>".

#include <array>
#include <cstddef>
#include <string_view>

namespace Log::Detail
{

constexpr bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '~' || c == '{' || c == '}' || c == '$';
}

/// Index after the bracket group that opens at `at` ("<...>", "(...)" or "[...]", nested).
constexpr std::size_t skipGroup(std::string_view text, std::size_t at)
{
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '<' || c == '(' || c == '[')
            ++depth;
        else if ((c == '>' && !(i > 0 && text[i - 1] == '-')) || c == ')' || c == ']')
        {
            if (--depth == 0)
                return i + 1;
        }
    }
    return text.size();
}

/// Index after an operator's symbol or type, `at` standing right after the word "operator".
constexpr std::size_t skipOperatorName(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (text.substr(i, 2) == "()" || text.substr(i, 2) == "[]")
        return i + 2;
    // Symbols (<, <<=, ->*, ...) and type names (new, delete[], std::string) run up to the
    // parameter list; template arguments of a conversion target are kept whole.
    while (i < text.size() && text[i] != '(')
    {
        if (text[i] == '<' && i > at && isNameChar(text[i - 1]))
            i = skipGroup(text, i);
        else
            ++i;
    }
    return i;
}

constexpr bool isOperatorWord(std::string_view text, std::size_t begin, std::size_t end)
{
    return text.substr(begin, end - begin) == "operator" && (begin == 0 || !isNameChar(text[begin - 1]));
}

struct ReducedName
{
    std::array<char, 2048> FText{};
    std::size_t FLength = 0;

    constexpr void append(std::string_view part)
    {
        for (const char c : part)
            if (FLength + 1 < FText.size())
                FText[FLength++] = c;
    }
};

/// Copies one qualified name from `begin` up to its parameter list (or the end), dropping
/// template arguments and turning "<lambda(...)>" into "<lambda>". Returns where it stopped.
constexpr std::size_t copyQualifiedName(std::string_view text, std::size_t begin, ReducedName& out)
{
    std::size_t i = begin;
    while (i < text.size())
    {
        const char c = text[i];
        if (isNameChar(c))
        {
            std::size_t end = i;
            while (end < text.size() && isNameChar(text[end]))
                ++end;
            if (isOperatorWord(text, i, end))
                end = skipOperatorName(text, end);
            out.append(text.substr(i, end - i));
            i = end;
        }
        else if (text.substr(i, 2) == "::")
        {
            out.append("::");
            i += 2;
        }
        else if (c == '<')
        {
            if (text.substr(i, 7) == "<lambda")
                out.append("<lambda>");
            i = skipGroup(text, i);
        }
        else
            break;
    }
    return i;
}

/// Reduces a __PRETTY_FUNCTION__ text (see the file comment).
constexpr ReducedName reduceFunctionName(std::string_view pretty)
{
    ReducedName out;
    const std::size_t with = pretty.find(" [with ");
    if (with != std::string_view::npos)
        pretty = pretty.substr(0, with);

    // The name starts after the last top-level blank (or grouping parenthesis, as around
    // a function returning a function pointer) before its parameter list.
    std::size_t nameStart = 0;
    std::size_t i = 0;
    bool afterName = false;
    while (i < pretty.size())
    {
        const char c = pretty[i];
        if (isNameChar(c))
        {
            std::size_t end = i;
            while (end < pretty.size() && isNameChar(pretty[end]))
                ++end;
            if (isOperatorWord(pretty, i, end))
                end = skipOperatorName(pretty, end);
            i = end;
            afterName = true;
        }
        else if (c == '<')
        {
            i = skipGroup(pretty, i);
            afterName = true;
        }
        else if (c == '(' && afterName)
            break;
        else if (pretty.substr(i, 2) == "::")
            i += 2;
        else
        {
            ++i;
            nameStart = i;
            afterName = false;
        }
    }

    i = copyQualifiedName(pretty, nameStart, out);
    // A lambda or local class continues the name after the enclosing function's parameters
    // and qualifiers: "f() const::<lambda(int)>".
    while (i < pretty.size() && pretty[i] == '(')
    {
        i = skipGroup(pretty, i);
        while (i < pretty.size() && (pretty[i] == ' ' || pretty[i] == '&' || isNameChar(pretty[i])))
            ++i;
        if (pretty.substr(i, 2) != "::")
            break;
        out.append("::");
        i = copyQualifiedName(pretty, i + 2, out);
    }
    return out;
}

/// The reduced name as a zero-terminated array just large enough for it.
template <std::size_t N>
struct FunctionNameText
{
    std::array<char, N> FText{};
    constexpr const char* data() const { return FText.data(); }
};

template <std::size_t N>
constexpr auto functionName(const char (&pretty)[N])
{
    const ReducedName reduced = reduceFunctionName(std::string_view(pretty, N - 1));
    FunctionNameText<N + 8> text;
    for (std::size_t i = 0; i < reduced.FLength && i + 1 < N + 8; ++i)
        text.FText[i] = reduced.FText[i];
    return text;
}

}  // namespace Log::Detail
