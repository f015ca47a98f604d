#pragma once
// The interface languages of the user and of the system, as translation ids ("de/at").

#include <string>

namespace Translation
{

/// From the locale that sets the user's messages: the first entry of LANGUAGE, else LC_ALL,
/// LC_MESSAGES, LANG. "de_AT.UTF-8@euro" gives "de/at"; C, POSIX or nothing gives empty.
std::string getUserDefaultLanguage();

/// From the system's locale settings: LANG of /etc/default/locale, else /etc/locale.conf.
std::string getSystemDefaultLanguage();

}  // namespace Translation
