#pragma once
// What the save step reports to the flow that started it (the most-derived controller). Paths
// are UTF-8 and valid for the call only.

#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <string>

namespace QMApp
{

class SaveEventHandler
{
public:
    virtual ~SaveEventHandler() = default;
    virtual void onFileSaveStarted(const std::string& source, const std::string& target) = 0;
    /// A save that failed for good (not retried).
    virtual void onFileSaveFailed(const std::string& source, const std::string& target,
                                  ErrorCodes::EResult result) = 0;
    /// target: where the file now is (a taken name gets " (n)" before its extension).
    virtual void onFileSaved(const std::string& source, const std::string& target) = 0;
    virtual void onFileSaveProgress(const std::string& source, const std::string& target, uint64_t done,
                                    uint64_t total) = 0;
    /// A kept item with no bytes to save (its recovery failed or was cancelled): counted, not
    /// queued.
    virtual void onFileSkipped(const std::string& source, const std::string& targetFileName) = 0;
    virtual void onSaveFinished() = 0;
    virtual void onSaveAborted(ErrorCodes::EResult result) = 0;
    /// The target is full: true tries the file again (before the rest), false ends the step.
    /// Asked through QMBaseController::resolveSaveQuestion, never from the periodic update.
    virtual bool askRetryOutOfSpace() = 0;
    /// The target refused the file: the same choice.
    virtual bool askRetryAccessDenied() = 0;
};

}  // namespace QMApp
