/*
 * Turns the wxWidgets language table into a list of entries, converting each text to UTF-8 on the
 * way.
 */
#include "SystemLocales.h"

#include <wx/language.h>
#include <wx/uilocale.h>

namespace Translation
{

std::vector<std::unique_ptr<LanguageEntry>> systemLocales()
{
    std::vector<std::unique_ptr<LanguageEntry>> locales;
    // The bounds leave out the default and unknown markers at the start and the user-defined
    // numbers at the end.
    for (int language = wxLANGUAGE_UNKNOWN + 1; language < wxLANGUAGE_USER_DEFINED; ++language) {
        const wxLanguageInfo* info = wxUILocale::GetLanguageInfo(language);
        // A number without table data is skipped.
        if (info == nullptr)
            continue;
        locales.push_back(LanguageEntry::fromLocale(info->CanonicalName.utf8_string(),
                                                    info->Description.utf8_string(),
                                                    info->DescriptionNative.utf8_string()));
    }
    return locales;
}

}  // namespace Translation
