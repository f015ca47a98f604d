#pragma once
// The locales of the system's language table; the one place that reads wxWidgets.

#include "Translation/LanguageEntry.h"

#include <memory>
#include <vector>

namespace Translation
{

/// An entry for every language of wxWidgets' table (wxUILocale::GetLanguageInfo of every
/// wxLanguage), in the table's order; languages without a country come back without an ID.
std::vector<std::unique_ptr<LanguageEntry>> systemLocales();

}  // namespace Translation
