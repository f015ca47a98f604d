#pragma once
// wx's log target replaced: every toolkit log record becomes one line of the program's log at
// a mapped level (fatal and error: error; warning: warning; message, status, info: info;
// debug and progress: debug; trace: trace; user levels: warning). Nothing is ever shown to
// the user. Records of any thread are handled.

#include <wx/log.h>

namespace WXUtils
{

class WXLogHandler : public wxLog
{
public:
    ~WXLogHandler() override;

    /// The program's level of a toolkit level.
    [[nodiscard]] static int mapLevel(wxLogLevel level);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;
};

}  // namespace WXUtils
