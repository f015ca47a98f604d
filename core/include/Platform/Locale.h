#pragma once
// The user's and the system's locale: which interface language they name, how the user's
// LC_TIME locale writes dates and times, and the machine's name.

#include "Utils/Time.h"

#include <string>
#include <vector>

namespace Platform
{

/// The language id of a locale name: the language code, then "/" and the country code when
/// the name has one, both lower-cased ("de_AT.UTF-8@euro" gives "de/at", "fr" gives "fr").
/// "C", "POSIX" (also with a codeset or modifier) and an empty name give an empty id.
std::string languageIdOfLocale(const std::string& localeName);

/// The locale name that sets the user's interface language: the first entry of LANGUAGE,
/// else LC_ALL, else LC_MESSAGES, else LANG (the first that is set and not empty).
std::string userLocaleName();

/// LANG as the system's locale settings give it: /etc/default/locale, else /etc/locale.conf.
std::string systemLocaleName();
/// The same from the given settings files, tried in order; empty when none sets LANG.
std::string systemLocaleNameFrom(const std::vector<std::string>& files);

enum ELocalizedFormat
{
    lfTimeWithoutSeconds,  ///< LC_TIME's time of day (T_FMT) without its seconds
    lfTime,                ///< LC_TIME's time of day (T_FMT)
    lfDateShort,           ///< LC_TIME's date (D_FMT)
    lfDateFullYear,        ///< LC_TIME's date (D_FMT) with the year in four digits
    lfDateLong,            ///< weekday, day, month name and year: "%A, %e %B %Y" in LC_TIME
};

/// The fields written in the user's LC_TIME locale, as the environment selects it (the "C"
/// locale when that one is not installed). The fields are taken as they are, no zone applies.
std::string formatLocalized(const Utils::DateTimeFields& fields, ELocalizedFormat format);

/// A strftime time format with its seconds taken out, together with the separator before
/// them: "%H:%M:%S" gives "%H:%M", "%T" "%H:%M", "%r" "%I:%M %p".
std::string timeFormatWithoutSeconds(const std::string& timeFormat);

/// A strftime date format whose two-digit year is made a four-digit one: "%m/%d/%y" and "%D"
/// give "%m/%d/%Y", "%d.%m.%y" "%d.%m.%Y"; a format with "%Y" stays as it is.
std::string dateFormatWithFullYear(const std::string& dateFormat);

/// The machine's host name, cut to at most 127 bytes; empty when it cannot be read.
std::string hostName();

}  // namespace Platform
