#pragma once
// Moves or copies the work files of a scan to their targets, one pair at a time.

#include "ErrorCodes/EResult.h"
#include "QMApp/SaveThreadEvent.h"
#include "Threads/CriticalSection.h"
#include "Threads/EventQueue.h"
#include "Threads/Semaphore.h"
#include "Threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace QMApp
{

/// Created and started by the GUI thread for the save step; pairs are queued from any thread and
/// taken in order. For each pair exactly one started event and then one failed or completed
/// event arrive. A failure for lack of space (29) or access (5) pauses the thread until the GUI
/// thread clears the pause after queueing the pair again (first, to be tried before the rest).
/// The folders of a target are made just before it is saved, so a save step that saves nothing
/// leaves no folder behind; a pair that fails removes the folders it made. A saved file never
/// replaces a file: a taken name gets " (n)" before its extension. A failure keeps the work file.
class SaveThread final : public Threads::Thread
{
public:
    static constexpr uint32_t kEventSlots = 32;
    static constexpr int kIdleSleepMs = 50;
    /// Bytes per copy call.
    static constexpr uint64_t kCopyPiece = 0x40000000;
    /// The highest n of "stem (n).ext" tried before the pair fails with 35.
    static constexpr int kMaxNameNumber = 999;

    /// Injected faults of one pair (the OEM switch "Settings/PretendSaveErrors").
    struct Faults
    {
        bool FOutOfSpace = false;
        bool FAccessDenied = false;
        bool FOther = false;
    };

    struct Failure
    {
        ErrorCodes::EResult FResult = ErrorCodes::resOK;
        std::string FSource;
        std::string FTarget;
    };

    SaveThread();
    /// Stops and joins the worker, deleting the events it pushes meanwhile and all left.
    ~SaveThread() override;

    int execute() override;

    /// Appends a pair (UTF-8 paths) at the back of the queue.
    void queueSave(const std::string& source, const std::string& target);
    /// Puts a pair at the front of the queue: a pair that failed is tried again before the rest.
    void queueSaveFirst(const std::string& source, const std::string& target);
    void pause() { FPaused = true; }
    [[nodiscard]] bool isPaused() const { return FPaused.load(); }
    /// The GUI thread's answer after queueing a failed pair again.
    void clearPaused()
    {
        FPaused = false;
        FWake.release();
    }
    /// Pairs still waiting.
    [[nodiscard]] size_t pendingCount() const;

    /// The oldest event, or null at once; the caller deletes it.
    [[nodiscard]] SaveThreadEvent* takeEvent() { return FEvents.tryTake(); }
    /// The oldest event, waiting at most the given milliseconds for one; null after the wait.
    [[nodiscard]] SaveThreadEvent* takeEvent(int milliseconds) { return FEvents.tryTake(milliseconds); }

    /// One pair in a hundred each fails as out of space, access denied or another error.
    void setPretendErrors(bool on) { FPretendErrors = on; }

    /// Every failure so far, in order, and their number by result (for the summary).
    [[nodiscard]] std::vector<Failure> failures() const;
    [[nodiscard]] std::map<ErrorCodes::EResult, uint32_t> failureCounts() const;

    /// One pair: pushes its started event, moves or copies, pushes its end event. Worker.
    void doSave(const std::string& source, const std::string& target);
    /// Copies the source into a new file at target (never replacing one), then deletes the
    /// source. EEXIST leaves the decision to the caller: resAlreadyExists, nothing created.
    [[nodiscard]] ErrorCodes::EResult doCopyAndDelete(const std::string& source, const std::string& target,
                                                      const Faults& faults);

    /// Paused.
    void describe(Log::ObjectDescriber& describer) const;

private:
    /// Moves within one file system: the work file is renamed, nothing is read. resAlreadyExists
    /// when the target is taken; resNotSupported when a move is not possible (copy instead).
    ErrorCodes::EResult moveFile(const std::string& source, const std::string& target);
    /// Makes the target's folder with its missing parents; the folders made are appended.
    ErrorCodes::EResult makeTargetFolder(const std::string& target, std::vector<std::string>& made);
    /// Saves to the first free name of target, "stem (1).ext" ... "stem (999).ext".
    ErrorCodes::EResult saveToFreeName(const std::string& source, const std::string& target, const Faults& faults,
                                       std::string& savedPath);
    void recordFailure(ErrorCodes::EResult result, const std::string& source, const std::string& target);

    Threads::EventQueue<SaveThreadEvent> FEvents{kEventSlots};
    mutable Threads::CriticalSection FQueueLock;
    std::deque<std::pair<std::string, std::string>> FQueue;  ///< under FQueueLock
    std::atomic<bool> FPaused{false};
    /// Released when a pair is queued, the pause is cleared or a stop is asked: the idle
    /// worker goes on at once instead of at the end of its 50 ms wait.
    Threads::Semaphore FWake{1, 0};
    /// The process's umask, read once: every saved file gets the permissions it gives.
    const mode_t FUmask;
    std::atomic<bool> FPretendErrors{false};
    mutable Threads::CriticalSection FFailuresLock;
    std::vector<Failure> FFailures;  ///< under FFailuresLock
};

}  // namespace QMApp
