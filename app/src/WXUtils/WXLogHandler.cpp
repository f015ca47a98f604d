#include "WXUtils/WXLogHandler.h"

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/ObjectLogLine.h"

namespace WXUtils
{

WXLogHandler::~WXLogHandler() = default;

int WXLogHandler::mapLevel(wxLogLevel level)
{
    switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error: return Log::llError;
    case wxLOG_Warning: return Log::llWarning;
    case wxLOG_Message:
    case wxLOG_Status:
    case wxLOG_Info: return Log::llInfo;
    case wxLOG_Debug:
    case wxLOG_Progress: return Log::llDebug;
    case wxLOG_Trace: return Log::llTrace;
    default: return Log::llWarning;
    }
}

void WXLogHandler::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info)
{
    const int mapped = mapLevel(level);
    if (mapped < Log::globalThreshold.load(std::memory_order_relaxed))
        return;
    // The record's function and file are string literals of wx's own code, so the line may
    // keep pointers to them.
    Log::ObjectLogLine line(info.func, info.filename, info.line, mapped);
    line.setGlobalContext() << std::string(message.utf8_str());
}

}  // namespace WXUtils
