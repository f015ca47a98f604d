#pragma once
// Whether a debug line would reach anybody. Parsers that write structure dumps on request ask
// once per run, so that a verbose parse costs no more than a quiet one while no sink takes
// debug lines.

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/Log.h"
#include "Log/LogDispatcher.h"

namespace FileInf
{

inline bool debugLinesWanted()
{
    if (Log::llDebug < Log::globalThreshold.load(std::memory_order_relaxed))
        return false;
    const std::shared_ptr<Log::LogDispatcher> sink = Log::globalDispatcher();
    return sink && sink->accepts(Log::llDebug);
}

}  // namespace FileInf

/// KX_LOG_THIS for the lines a parser writes only on request (cond is tested first, so nothing
/// of the line is built otherwise).
#define FILEINF_LOG_THIS_IF(cond, level) \
    if (!(cond))                         \
    {                                    \
    }                                    \
    else                                 \
        KX_LOG_THIS(level)
