#pragma once
// What the save thread tells the GUI thread about each (work file, target) pair: started, then
// failed or completed. The save thread creates each event; the GUI thread deletes it.

#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <string>

namespace QMApp
{

enum ESaveThreadEventKind : int32_t
{
    steFileSaveStarted = 0,
    steFileSaveFailed = 2,
    steFileSaveCompleted = 3,
};

class SaveThreadEvent
{
public:
    SaveThreadEvent(int32_t kind, std::string source, std::string target)
        : FKind(kind), FSource(std::move(source)), FTarget(std::move(target))
    {
    }
    virtual ~SaveThreadEvent() = default;
    SaveThreadEvent(const SaveThreadEvent&) = delete;
    SaveThreadEvent& operator=(const SaveThreadEvent&) = delete;

    int32_t FKind;
    std::string FSource;  ///< as queued
    std::string FTarget;  ///< as queued
};

class SaveThreadEventFileSaveStarted final : public SaveThreadEvent
{
public:
    SaveThreadEventFileSaveStarted(std::string source, std::string target)
        : SaveThreadEvent(steFileSaveStarted, std::move(source), std::move(target))
    {
    }
};

class SaveThreadEventFileSaveFailed final : public SaveThreadEvent
{
public:
    SaveThreadEventFileSaveFailed(std::string source, std::string target, ErrorCodes::EResult result)
        : SaveThreadEvent(steFileSaveFailed, std::move(source), std::move(target)), FResult(result)
    {
    }

    ErrorCodes::EResult FResult;
};

class SaveThreadEventFileSaveCompleted final : public SaveThreadEvent
{
public:
    SaveThreadEventFileSaveCompleted(std::string source, std::string target, std::string savedPath)
        : SaveThreadEvent(steFileSaveCompleted, std::move(source), std::move(target)),
          FSavedPath(std::move(savedPath))
    {
    }

    /// Where the file went: the target, or "stem (n).ext" beside it when the target existed.
    std::string FSavedPath;
};

}  // namespace QMApp
