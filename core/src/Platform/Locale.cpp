/*
 * Works out which language the user and the system are set to, and writes dates, times and the
 * host name as text. Locale names come from environment variables or from settings files read with
 * readSmallFile, and languageIdOfLocale turns such a name into a short id. For dates and times,
 * formatLocalized opens the LC_TIME locale, takes its pattern, adjusts it as text where seconds
 * must go or a full year is wanted, and hands it to strftime_l. Nothing is kept between calls, and
 * failures come back as empty strings.
 */
#include "Platform/Locale.h"

#include "Platform/SmallFile.h"
#include "Utils/StringUtils.h"

#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace Platform
{
namespace
{

/// Settings files are a few lines; anything longer is not read further.
constexpr size_t kMaxSettingsFileBytes = 64 * 1024;
constexpr size_t kMaxHostNameBytes = 127;

/// The value of `LANG=...` in a shell-style settings file, without quotes; empty when absent.
std::string langSetting(const std::string& content)
{
    std::vector<std::string> lines;
    Utils::split(content, "\n", lines);
    for (const std::string& raw : lines) {
        // Trimming the carriage return lets files with CRLF line ends work too.
        std::string line = Utils::trim(raw, " \t\r");
        if (line.rfind("export ", 0) == 0)
            line = Utils::trim(line.substr(7), " \t");
        // The equals sign is part of the test, so a LANGUAGE= line does not match.
        if (line.rfind("LANG=", 0) != 0)
            continue;
        std::string value = Utils::trim(line.substr(5), " \t");
        // The size check keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::string();
}

/// An owned LC_TIME locale object.
class TimeLocale
{
public:
    TimeLocale()
    {
        // The empty name selects the locale from the environment. If that one is not installed,
        // the C locale takes its place.
        FLocale = ::newlocale(LC_TIME_MASK, "", locale_t(0));
        if (FLocale == locale_t(0))
            FLocale = ::newlocale(LC_TIME_MASK, "C", locale_t(0));
    }
    ~TimeLocale()
    {
        if (FLocale != locale_t(0))
            ::freelocale(FLocale);
    }
    // A copy would free the same locale object twice.
    TimeLocale(const TimeLocale&) = delete;
    TimeLocale& operator=(const TimeLocale&) = delete;

    // Null when even the C locale could not be created, so callers must check before use.
    locale_t get() const { return FLocale; }

private:
    locale_t FLocale = locale_t(0);
};

}  // namespace

// Cuts off encoding and modifier, then joins language and territory in lower case: pt_BR.UTF-8
// gives pt/br, and de gives de. C, POSIX and an empty name carry no language and give an empty id,
// as does C.UTF-8.
std::string languageIdOfLocale(const std::string& localeName)
{
    const size_t end = localeName.find_first_of(".@");
    const std::string base = localeName.substr(0, end);
    if (base.empty() || base == "C" || base == "POSIX")
        return std::string();
    const size_t underscore = base.find('_');
    std::string id = Utils::asciiToLower(base.substr(0, underscore));
    // A name ending in the underscore gets no slash, so the id never ends in one.
    if (underscore != std::string::npos && underscore + 1 < base.size())
        id += "/" + Utils::asciiToLower(base.substr(underscore + 1));
    return id;
}

// The first variable that is set and not empty wins. The value comes back as written, encoding
// included, so it still has to pass through languageIdOfLocale to become an id.
std::string userLocaleName()
{
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        // LANGUAGE may hold a list in order of preference: de:en gives de. If the list starts with
        // a colon, the variables below decide.
        const std::string first = std::string(language).substr(0, std::string(language).find(':'));
        if (!first.empty())
            return first;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return std::string();
}

std::string systemLocaleName()
{
    return systemLocaleNameFrom({"/etc/default/locale", "/etc/locale.conf"});
}

// Files are tried in the given order. One that cannot be read or has no LANG value is passed over,
// so the next one can still answer.
std::string systemLocaleNameFrom(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        std::string content;
        if (readSmallFile(file, kMaxSettingsFileBytes, content) != ErrorCodes::resOK)
            continue;
        std::string value = langSetting(content);
        if (!value.empty())
            return value;
    }
    return std::string();
}

// Works in two passes: the first spells out the conversions that contain seconds, the second drops
// %S with its separator. So %T becomes %H:%M:%S and then %H:%M, and %r ends as %I:%M %p.
std::string timeFormatWithoutSeconds(const std::string& timeFormat)
{
    std::string expanded;
    for (size_t i = 0; i < timeFormat.size(); ++i) {
        if (timeFormat[i] == '%' && i + 1 < timeFormat.size()) {
            const char conversion = timeFormat[i + 1];
            if (conversion == 'T')
                expanded += "%H:%M:%S";
            else if (conversion == 'r')
                expanded += "%I:%M:%S %p";
            else
                expanded.append(timeFormat, i, 2);
            ++i;
        }
        else
            expanded += timeFormat[i];
    }
    std::string result;
    for (size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] == '%' && i + 1 < expanded.size()) {
            if (expanded[i + 1] == 'S') {
                // The separator in front of the seconds goes with them.
                if (!result.empty() && result.back() != ' ' &&
                    !(result.size() >= 2 && result[result.size() - 2] == '%'))
                    result.pop_back();
            }
            else
                result.append(expanded, i, 2);
            ++i;
        }
        else
            result += expanded[i];
    }
    return result;
}

// Replaces the two-digit year: %d.%m.%y becomes %d.%m.%Y. %D is spelled out because its expansion
// contains %y.
std::string dateFormatWithFullYear(const std::string& dateFormat)
{
    std::string result;
    for (size_t i = 0; i < dateFormat.size(); ++i) {
        // A percent sign at the very end has no conversion after it and is copied as it is.
        if (dateFormat[i] != '%' || i + 1 == dateFormat.size()) {
            result += dateFormat[i];
            continue;
        }
        const char conversion = dateFormat[++i];
        if (conversion == 'y')
            result += "%Y";
        else if (conversion == 'D')
            result += "%m/%d/%Y";
        else
            result.append({'%', conversion});
    }
    return result;
}

std::string formatLocalized(const Utils::DateTimeFields& fields, ELocalizedFormat format)
{
    // Must outlive both the nl_langinfo_l pointers and the strftime_l call; the patterns are
    // copied into strings.
    TimeLocale locale;
    if (locale.get() == locale_t(0))
        return std::string();
    std::string pattern;
    switch (format) {
    case lfTimeWithoutSeconds:
        pattern = timeFormatWithoutSeconds(::nl_langinfo_l(T_FMT, locale.get()));
        break;
    case lfTime: pattern = ::nl_langinfo_l(T_FMT, locale.get()); break;
    case lfDateShort: pattern = ::nl_langinfo_l(D_FMT, locale.get()); break;
    case lfDateFullYear: pattern = dateFormatWithFullYear(::nl_langinfo_l(D_FMT, locale.get())); break;
    case lfDateLong: pattern = "%A, %e %B %Y"; break;
    }
    std::tm time{};
    // struct tm counts years from 1900, so 2024 is stored as 124, and its months run from 0 to 11,
    // so fields.month has to be zero-based.
    time.tm_year = fields.year - 1900;
    time.tm_mon = fields.month;
    time.tm_mday = fields.day;
    time.tm_hour = fields.hour;
    time.tm_min = fields.minute;
    time.tm_sec = fields.second;
    // strftime_l does not work out the weekday from the date; %A prints what is stored here.
    time.tm_wday = fields.weekday;
    time.tm_isdst = -1;
    char buffer[512];
    // The length is 0 when the text does not fit into the buffer, which gives an empty string.
    const size_t length = ::strftime_l(buffer, sizeof buffer, pattern.c_str(), &time, locale.get());
    return std::string(buffer, length);
}

std::string hostName()
{
    char buffer[256] = {};
    // The buffer is zeroed and its last byte is not offered to the call, so the name stays
    // terminated even if it is cut.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return std::string();
    std::string name(buffer);
    if (name.size() > kMaxHostNameBytes)
        name.resize(kMaxHostNameBytes);
    return name;
}

}  // namespace Platform
