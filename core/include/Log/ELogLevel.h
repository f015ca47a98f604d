#pragma once
// Log levels. A line is built only when its level reaches Log::globalThreshold, and reaches a
// sink only when it also reaches that sink's minimum level.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Log
{

enum ELogLevel : int32_t
{
    llTrace = 0,
    llDebug = 1,
    llInfo = 2,
    llWarning = 3,
    llError = 4,
};

/// "trace", "debug", "info", "warning", "error"; "Invalid" for any other value. Static text.
const char* levelName(int32_t level);

/// The level a text names: one of the names above in any letter case, or its digit "0" to "4".
/// Anything else, the empty text included, names no level.
std::optional<int32_t> levelFromName(std::string_view name);

/// The level in force before a program installs its own sinks: the level that the
/// KX_LOG_LEVEL setting names (pass its value, null when unset), else llWarning, so that a
/// library's trace and debug lines stay out of the output of tools and tests that link it.
int32_t startupLevel(const char* setting);

}  // namespace Log
