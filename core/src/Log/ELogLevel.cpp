#include "Log/ELogLevel.h"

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

}  // namespace Log
