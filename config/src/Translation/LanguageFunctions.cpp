/*
 * Asks the platform for the user's or the system's locale name and turns it into a language ID.
 */
#include "Translation/LanguageFunctions.h"

#include "Platform/Locale.h"

namespace Translation
{

std::string getUserDefaultLanguage()
{
    return Platform::languageIdOfLocale(Platform::userLocaleName());
}

std::string getSystemDefaultLanguage()
{
    return Platform::languageIdOfLocale(Platform::systemLocaleName());
}

}  // namespace Translation
