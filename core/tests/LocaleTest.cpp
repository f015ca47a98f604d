/*
 * Checks how locale names and strftime-style formats are turned into the forms the program uses.
 * The user's locale is looked up in environment variables and the system's in settings files, each
 * through an ordered search where the first usable value wins. The environment is changed through
 * scoped objects, so the order in which variables are set and unset matters.
 */
#include "Platform/Locale.h"

#include "KxTest/TestEnv.h"
#include "KxTest/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

TEST(Locale, LanguageIdOfLocaleNames)
{
    // The codeset after '.' and the modifier after '@' are dropped, '_' becomes '/', and letters
    // are lowered. C and POSIX name no language and give an empty id.
    const std::pair<const char*, const char*> cases[] = {
        {"de_AT.UTF-8@euro", "de/at"}, {"de_DE.UTF-8", "de/de"}, {"fr", "fr"},   {"pt_BR", "pt/br"},
        {"en_US@calendar", "en/us"},   {"C", ""},                {"C.UTF-8", ""}, {"POSIX", ""},
        {"", ""},                      {"sr_RS@latin", "sr/rs"}, {"EN_gb", "en/gb"},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(Platform::languageIdOfLocale(name), id) << name;
}

TEST(Locale, UserLocaleComesFromTheFirstSetVariable)
{
    // nullptr stands for an unset variable and "" for one that is set but empty. The first four
    // fields are in order of precedence.
    struct Case
    {
        const char* FLanguage;
        const char* FAll;
        const char* FMessages;
        const char* FLang;
        const char* FExpected;
    };
    // LANGUAGE may be a colon-separated list, of which the first entry counts. In the second row
    // it is empty and is passed over in favour of LC_ALL.
    const Case cases[] = {
        {"de_AT:en", "fr_FR", "it_IT", "es_ES", "de_AT"},
        {"", "fr_FR.UTF-8", "it_IT", "es_ES", "fr_FR.UTF-8"},
        {nullptr, nullptr, "it_IT", "es_ES", "it_IT"},
        {nullptr, nullptr, nullptr, "es_ES", "es_ES"},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        std::optional<KxEnvTest::ScopedEnv> variables[4];
        const std::pair<const char*, const char*> settings[] = {
            {"LANGUAGE", c.FLanguage}, {"LC_ALL", c.FAll}, {"LC_MESSAGES", c.FMessages}, {"LANG", c.FLang}};
        for (size_t i = 0; i < 4; ++i) {
            // The scoped object is made first, with "" as a filler, and the variable is unset
            // afterwards; the other way round the filler would stay set.
            variables[i].emplace(settings[i].first, settings[i].second ? settings[i].second : "");
            if (!settings[i].second)
                ::unsetenv(settings[i].first);
        }
        EXPECT_EQ(Platform::userLocaleName(), c.FExpected);
    }
}

TEST(Locale, SystemLocaleFromTheSettingsFiles)
{
    const std::filesystem::path folder = KxTest::workDir() / "locale";
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    };
    // Only LANG counts: the comment line and LANGUAGE are passed over, and the quotes are
    // stripped.
    const std::string debian = write("default-locale", "# set by the installer\nLANG=\"de_AT.UTF-8\"\nLANGUAGE=de\n");
    const std::string systemd = write("locale.conf", "LC_TIME=en_GB\nexport LANG='fr_CA.UTF-8'\n");
    // Without a LANG line the search goes on to the next file, even though this one exists and
    // sets LC_ALL.
    const std::string empty = write("empty", "LC_ALL=C\n");
    EXPECT_EQ(Platform::systemLocaleNameFrom({debian, systemd}), "de_AT.UTF-8");
    EXPECT_EQ(Platform::systemLocaleNameFrom({(folder / "missing").string(), systemd}), "fr_CA.UTF-8");
    EXPECT_EQ(Platform::systemLocaleNameFrom({empty, systemd}), "fr_CA.UTF-8");
    EXPECT_EQ(Platform::systemLocaleNameFrom({empty}), "");
}

TEST(Locale, TimeFormatsLoseTheirSeconds)
{
    // The separator before %S goes with it, while text after it, such as " Uhr", stays. The
    // shorthands %T and %r are expanded first, since they contain the seconds.
    const std::pair<const char*, const char*> cases[] = {
        {"%H:%M:%S", "%H:%M"}, {"%T", "%H:%M"},           {"%r", "%I:%M %p"},
        {"%I:%M:%S %p", "%I:%M %p"}, {"%H.%M.%S Uhr", "%H.%M Uhr"}, {"%H:%M", "%H:%M"},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(Platform::timeFormatWithoutSeconds(format), expected) << format;
}

TEST(Locale, DateFormatsGetAFourDigitYear)
{
    // "%%y" is an escaped percent sign followed by a plain y, so it must not become %Y. A lone '%'
    // at the end is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"%m/%d/%y", "%m/%d/%Y"}, {"%D", "%m/%d/%Y"},         {"%d.%m.%y", "%d.%m.%Y"},
        {"%d.%m.%Y", "%d.%m.%Y"}, {"%Y-%m-%d", "%Y-%m-%d"},   {"%%y %e", "%%y %e"},
        {"%d/%m/%y%", "%d/%m/%Y%"},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(Platform::dateFormatWithFullYear(format), expected) << format;
    // The C locale writes "%m/%d/%y": the year is whole.
    Utils::DateTimeFields fields;
    fields.year = 2023;
    // Months count from 0, so 10 prints as 11, while the year is stored in full.
    fields.month = 10;
    fields.day = 15;
    KxEnvTest::ScopedEnv allC("LC_ALL", "C");
    EXPECT_EQ(Platform::formatLocalized(fields, Platform::lfDateShort), "11/15/23");
    EXPECT_EQ(Platform::formatLocalized(fields, Platform::lfDateFullYear), "11/15/2023");
}

TEST(Locale, HostNameIsShortEnough)
{
    const std::string name = Platform::hostName();
    EXPECT_FALSE(name.empty());
    // The name depends on the machine, so only its bounds can be checked; 127 characters still
    // pass.
    EXPECT_LE(name.size(), 127u);
}
