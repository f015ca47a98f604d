#pragma once
// Regular expressions over PCRE2: a compiled pattern with its options and the last compile
// error, and a match that hands back the whole match and every capture group as strings.

#include <cstdint>
#include <string>
#include <vector>

struct pcre2_real_code_8;

namespace Utils
{

struct RegexMatch
{
    /// The whole match first, then one string per capture group of the pattern; a group that
    /// took no part reads as an empty string.
    std::vector<std::string> FStrings;
    /// True when at least one string was produced.
    bool FMatched = false;
    /// PCRE2's negative result for a failed match other than "no match"; 0 otherwise.
    int32_t FError = 0;
};

class Regex
{
public:
    /// The empty pattern, caseless, without UTF-8.
    Regex();
    /// A caseless pattern.
    Regex(const std::string& pattern, bool utf8);
    /// Copies compile the other's pattern with its flags; compiled patterns are never shared.
    Regex(const Regex& other);
    Regex& operator=(const Regex& other);
    ~Regex();

    /// Compiles the pattern (caseless unless caseSensitive; UTF-8 mode when utf8). False on a
    /// compile error, whose message, code and offset are then kept.
    bool compile(const std::string& pattern, bool caseSensitive, bool utf8);
    bool isCompiled() const { return FCompiled != nullptr; }

    /// Matches the subject from its start. False without a compiled pattern, on no match and
    /// on a matching error (result.FError). The number of groups reported is capped at 99.
    bool match(const std::string& subject, RegexMatch& result) const;

    const std::string& errorText() const { return FErrorText; }
    int32_t errorOffset() const { return FErrorOffset; }
    int32_t errorCode() const { return FErrorCode; }
    const std::string& pattern() const { return FPattern; }
    bool caseSensitive() const { return FCaseSensitive; }
    bool utf8() const { return FUTF8; }

private:
    void release();

    std::string FErrorText;
    int32_t FErrorOffset = 0;
    int32_t FErrorCode = 0;
    std::string FPattern;
    bool FCaseSensitive = false;
    bool FUTF8 = false;
    pcre2_real_code_8* FCompiled = nullptr;
};

}  // namespace Utils
