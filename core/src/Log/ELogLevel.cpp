/*
 * Converts between log level numbers and their lower-case names, and picks a start-up level from a
 * setting that may be missing.
 */
#include "Log/ELogLevel.h"

#include <cctype>

namespace Log
{

const char* levelName(int32_t level)
{
    switch (level)
    {
    case llTrace: return "trace";
    case llDebug: return "debug";
    case llInfo: return "info";
    case llWarning: return "warning";
    case llError: return "error";
    }
    return "Invalid";
}

std::optional<int32_t> levelFromName(std::string_view name)
{
    // A single digit is taken as the level number, so "3" gives 3, while "5" goes on to the name
    // search and finds nothing.
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '4')
        return name[0] - '0';
    for (int32_t level = llTrace; level <= llError; ++level) {
        const std::string_view candidate = levelName(level);
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        // Only the input is folded, since the names are already lower case: "WARNING" matches
        // "warning".
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == candidate[i];
        if (same)
            return level;
    }
    return std::nullopt;
}

int32_t startupLevel(const char* setting)
{
    if (!setting)
        return llWarning;
    return levelFromName(setting).value_or(llWarning);
}

}  // namespace Log
