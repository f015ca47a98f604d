/*
 * Keeps a compiled PCRE2 pattern together with the text and options it came from. Every
 * constructor and the assignment go through compile, which replaces the old pattern and records
 * any error; match then runs the compiled code and copies the groups out as strings. After a
 * failed compile FCompiled is null and match returns false.
 */
#include "Utils/Regex.h"

// Has to come before the include: it maps the generic PCRE2 names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <new>

namespace Utils
{
namespace
{
// Room for the whole match and 99 capture groups.
constexpr uint32_t kMaxPairs = 100;
}  // namespace

Regex::Regex()
{
    compile(std::string(), false, false);
}

Regex::Regex(const std::string& pattern, bool utf8)
{
    compile(pattern, false, utf8);
}

// Compiles again instead of copying the pointer, since both objects would otherwise free the same
// code.
Regex::Regex(const Regex& other)
{
    compile(other.FPattern, other.FCaseSensitive, other.FUTF8);
}

Regex& Regex::operator=(const Regex& other)
{
    if (this != &other)
        compile(other.FPattern, other.FCaseSensitive, other.FUTF8);
    return *this;
}

Regex::~Regex()
{
    release();
}

void Regex::release()
{
    pcre2_code_free(FCompiled);
    FCompiled = nullptr;
}

bool Regex::compile(const std::string& pattern, bool caseSensitive, bool utf8)
{
    release();
    FErrorCode = 0;
    FErrorOffset = 0;
    FPattern = pattern;
    FCaseSensitive = caseSensitive;
    FUTF8 = utf8;

    uint32_t options = 0;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    if (utf8)
        options |= PCRE2_UTF;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    FCompiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &errorCode,
                              &errorOffset, nullptr);
    if (!FCompiled)
    {
        PCRE2_UCHAR message[256];
        const int length = pcre2_get_error_message(errorCode, message, sizeof message);
        FErrorText = length > 0 ? std::string(reinterpret_cast<const char*>(message), static_cast<std::size_t>(length))
                                : std::string();
        FErrorCode = errorCode;
        FErrorOffset = static_cast<int32_t>(errorOffset);
    }
    return FCompiled != nullptr;
}

bool Regex::match(const std::string& subject, RegexMatch& result) const
{
    result = RegexMatch();
    if (!FCompiled)
        return false;

    const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create(kMaxPairs, nullptr), &pcre2_match_data_free);
    if (!data)
        throw std::bad_alloc();
    const int rc = pcre2_match(FCompiled, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               data.get(), nullptr);
    if (rc < 0)
    {
        // No match is an ordinary outcome; other codes, such as those for invalid UTF-8 in the
        // subject, reach the caller in FError.
        if (rc != PCRE2_ERROR_NOMATCH)
            result.FError = rc;
        return false;
    }
    if (rc == 0)
        return true;  // more groups than the offset vector holds

    // Every group of the pattern gets a string, also an unset one after the last set group,
    // so callers can index groups by number.
    uint32_t groups = 0;
    pcre2_pattern_info(FCompiled, PCRE2_INFO_CAPTURECOUNT, &groups);
    // rc is one above the highest group that was set. For (a)|(b)|(c) on "b", rc is 3 and pairs is
    // 4, which gives "b", "", "b" and "".
    const uint32_t pairs = std::min(groups + 1, kMaxPairs);
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
    for (uint32_t i = 0; i < pairs; ++i)
    {
        const PCRE2_SIZE begin = offsets[2 * i];
        const PCRE2_SIZE end = offsets[2 * i + 1];
        // The start can lie past the end when \K is used in a lookahead, and end - begin would
        // then wrap.
        if (i < static_cast<uint32_t>(rc) && begin != PCRE2_UNSET && end >= begin && end <= subject.size())
            result.FStrings.emplace_back(subject, begin, end - begin);
        else
            result.FStrings.emplace_back();
    }
    result.FMatched = !result.FStrings.empty();
    return true;
}

}  // namespace Utils
