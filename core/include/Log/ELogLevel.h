#pragma once
// Log levels. A line is built only when its level reaches Log::globalThreshold, and reaches a
// sink only when it also reaches that sink's minimum level.

#include <cstdint>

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

}  // namespace Log
