/*
 * Converts text to lower or upper case unit by unit through two maps built from one table of
 * pairs. Both map accessors call buildCaseMaps first, which fills the maps once and makes
 * concurrent callers wait until they are complete; after that they are only read, so no lock is
 * needed. The UTF-8 functions convert to wide text, map it and convert back.
 */
#include "Utils/UnicodeCaseMaps.h"

#include "Utils/UnicodeCaseTable.h"
#include "Utils/UnicodeConversion.h"

#include <mutex>

namespace Utils
{

const CasePair kCasePairs[] = {
#include "Utils/UnicodeCaseTable.inc"
};

namespace
{
// Process-wide, empty until the first mapping fills them (programs that never case-map pay
// nothing but two empty maps).
struct CaseMaps
{
    CaseMap FLower;
    CaseMap FUpper;
};

CaseMaps gMaps;

CaseMaps& maps() { return gMaps; }

std::once_flag gBuilt;

void fillMaps()
{
    CaseMaps& m = maps();
    if (kCasePairs[0].FCode == 0)
        return;
    // The table must end with a pair whose FCode is 0; this loop has no other bound.
    for (const CasePair* pair = kCasePairs; pair->FCode != 0; ++pair) {
        // The first pair with a key wins: emplace keeps an existing entry.
        m.FLower.emplace(pair->FCode, pair->FMapped);
        m.FUpper.emplace(pair->FMapped, pair->FCode);
    }
}

// One unit is replaced by one unit, so the length of the text never changes.
std::wstring mapUnits(const std::wstring& text, const CaseMap& map)
{
    std::wstring result(text);
    for (wchar_t& unit : result) {
        const auto value = static_cast<uint32_t>(unit);
        if (value > 0xFFFF)  // as a surrogate unit would: no key matches
            continue;
        const auto found = map.find(value);
        if (found != map.end())
            unit = static_cast<wchar_t>(found->second & 0xFFFF);
    }
    return result;
}
}  // namespace

void buildCaseMaps() { std::call_once(gBuilt, fillMaps); }

const CaseMap& lowerCaseMap()
{
    buildCaseMaps();
    return maps().FLower;
}

const CaseMap& upperCaseMap()
{
    buildCaseMaps();
    return maps().FUpper;
}

std::wstring unicodeToLowerW(const std::wstring& text) { return mapUnits(text, lowerCaseMap()); }

std::wstring unicodeToUpperW(const std::wstring& text) { return mapUnits(text, upperCaseMap()); }

std::string unicodeToLower(const std::string& text)
{
    return toUTF8(unicodeToLowerW(toWide(text)));
}

std::string unicodeToUpper(const std::string& text)
{
    return toUTF8(unicodeToUpperW(toWide(text)));
}

bool isUnicodeLower(const std::string& text) { return text == unicodeToLower(text); }
// Text in which no unit has a mapping equals its own conversion, so it passes the lower and the
// upper test alike.
bool isUnicodeLowerW(const std::wstring& text) { return text == unicodeToLowerW(text); }
bool isUnicodeUpper(const std::string& text) { return text == unicodeToUpper(text); }
bool isUnicodeUpperW(const std::wstring& text) { return text == unicodeToUpperW(text); }

}  // namespace Utils
