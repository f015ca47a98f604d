#pragma once
// Lower- and upper-casing beyond ASCII, through the case folding pairs of Unicode 5.1.
//
// The mapping is one UTF-16 unit for one unit: the length never changes, and characters above
// U+FFFF stay as they are. Wide text is UTF-32 here; its units above U+FFFF are left alone for
// the same result. Callers use the lower-casing of UTF-8 text above all to compare names,
// extensions and keys without regard to case.
//
// The maps are built once, on first use (or by buildCaseMaps), and only read afterwards: any
// number of threads may map at the same time.

#include <string>

namespace Utils
{

/// Fills both maps from the table; later calls do nothing.
void buildCaseMaps();

std::wstring unicodeToLowerW(const std::wstring& text);
std::wstring unicodeToUpperW(const std::wstring& text);
/// UTF-8 in and out; the result ends where the input has its first malformed sequence.
std::string unicodeToLower(const std::string& text);
std::string unicodeToUpper(const std::string& text);

/// True when the text equals its lower-cased (upper-cased) form.
bool isUnicodeLower(const std::string& text);
bool isUnicodeLowerW(const std::wstring& text);
bool isUnicodeUpper(const std::string& text);
bool isUnicodeUpperW(const std::wstring& text);

}  // namespace Utils
