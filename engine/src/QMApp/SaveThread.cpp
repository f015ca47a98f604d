/*
 * Saves work files under their target names, one pair at a time on a worker thread. Callers queue
 * pairs under FQueueLock and wake execute, which hands each to doSave: it makes the folder, looks
 * for a free name, then renames the file or copies and deletes it. Outcomes leave as events
 * through FEvents, which a reader has to keep emptying because a full one blocks the worker.
 * Failures are also listed under FFailuresLock. A full target or denied access sets FPaused, and
 * the pairs still queued then wait.
 */
#include "QMApp/SaveThread.h"

#include "Files/Paths.h"
#include "Log/Log.h"
#include "Platform/DelegatedUser.h"
#include "Platform/Errno.h"
#include "Platform/File.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileIdentity.h"
#include "Platform/FileSystem.h"
#include "Platform/PositionalIO.h"
#include "QMApp/FileNameFit.h"
#include "Threads/Lock.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cerrno>

namespace QMApp
{

namespace
{

/// The result of a copy step that stopped on an errno value: a full target pauses the save
/// (29), a failed read of the work file does not.
ErrorCodes::EResult copyFailure(int error, bool sourceFailed)
{
    if (error == ENOSPC || error == EDQUOT)
        return ErrorCodes::resOutOfSpace;
    // Error 0 arrives when a transfer came up short without an errno; it must not be turned into a
    // success.
    if (sourceFailed || error == 0)
        return ErrorCodes::resIOError;
    return Platform::resultFromErrno(error);
}

/// Removes a half-made target; the work file is never touched on a failure.
void discardTarget(Platform::FileDescriptor& target, const std::string& path)
{
    (void)target.close();
    (void)Platform::removeFile(path);
}

}  // namespace

SaveThread::SaveThread() : FUmask(Platform::currentUmask()) {}

SaveThread::~SaveThread()
{
    // The stop request comes before the wake, so a worker woken from its idle wait sees it and
    // leaves the loop.
    requestStop();
    FWake.release();
    // A worker waiting for a free slot goes on once entries are taken.
    while (isRunning())
        delete FEvents.tryTake(1);
    join();
    while (SaveThreadEvent* event = FEvents.tryTake())
        delete event;
}

void SaveThread::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Paused", FPaused.load());
}

void SaveThread::queueSave(const std::string& source, const std::string& target)
{
    {
        Threads::Lock lock(FQueueLock);
        FQueue.emplace_back(source, target);
    }
    // Released after the queue lock is gone, so the woken worker does not run straight into it.
    FWake.release();
}

// Puts the pair ahead of those waiting, for instance to repeat a failed save before the rest. A
// save already under way is not interrupted.
void SaveThread::queueSaveFirst(const std::string& source, const std::string& target)
{
    {
        Threads::Lock lock(FQueueLock);
        FQueue.emplace_front(source, target);
    }
    FWake.release();
}

size_t SaveThread::pendingCount() const
{
    Threads::Lock lock(FQueueLock);
    return FQueue.size();
}

std::vector<SaveThread::Failure> SaveThread::failures() const
{
    // The caller gets a copy, since the worker may append to the list at the same time.
    Threads::Lock lock(FFailuresLock);
    return FFailures;
}

std::map<ErrorCodes::EResult, uint32_t> SaveThread::failureCounts() const
{
    Threads::Lock lock(FFailuresLock);
    std::map<ErrorCodes::EResult, uint32_t> counts;
    // A result seen for the first time starts at 0, so three failures of one kind give a count of
    // 3.
    for (const Failure& failure : FFailures)
        ++counts[failure.FResult];
    return counts;
}

void SaveThread::recordFailure(ErrorCodes::EResult result, const std::string& source, const std::string& target)
{
    Threads::Lock lock(FFailuresLock);
    FFailures.push_back({result, source, target});
}

int SaveThread::execute()
{
    // Starting the thread again lifts a pause left by an earlier run.
    FPaused = false;
    setName("SaveThread");
    while (!isStopRequested()) {
        std::pair<std::string, std::string> pair;
        bool have = false;
        {
            Threads::Lock lock(FQueueLock);
            // While paused, the pair stays at the front of the queue and keeps its turn.
            if (!FQueue.empty() && !FPaused.load()) {
                pair = std::move(FQueue.front());
                FQueue.pop_front();
                have = true;
            }
        }
        if (!have) {
            (void)FWake.tryWait(kIdleSleepMs);
            continue;
        }
        // Runs without the queue lock, so callers can go on queueing during a long copy.
        doSave(pair.first, pair.second);
    }
    return 0;
}

// Reports a start and then exactly one completion or failure. The events carry the paths as they
// were queued, while the work uses normalized copies, so a reader can match an event to its
// request.
void SaveThread::doSave(const std::string& source, const std::string& target)
{
    FEvents.push(new SaveThreadEventFileSaveStarted(source, target));
    std::string from = source;
    std::string to = target;
    Files::normalizePath(from);
    Files::normalizePath(to);

    Faults faults;
    if (FPretendErrors.load()) {
        // Each of three draws out of 100 fakes one kind of failure; the other 97 leave the save as
        // it is.
        switch (Utils::random64() % 100) {
        case 0:
            faults.FOutOfSpace = true;
            KX_LOG_THIS(Log::llError) << "Faking out of space";
            break;
        case 1:
            faults.FAccessDenied = true;
            KX_LOG_THIS(Log::llError) << "Faking access denied";
            break;
        case 2:
            faults.FOther = true;
            KX_LOG_THIS(Log::llError) << "Faking other error";
            break;
        default: break;
        }
    }

    std::string savedPath;
    std::vector<std::string> madeFolders;
    ErrorCodes::EResult result = makeTargetFolder(to, madeFolders);
    if (result == ErrorCodes::resOK)
        result = saveToFreeName(from, to, faults, savedPath);
    if (result != ErrorCodes::resOK) {
        // No folder stays empty because of this pair; one that holds anything stays.
        for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder)
            (void)Platform::removeDirectory(*folder);
    }
    if (result == ErrorCodes::resOK) {
        FEvents.push(new SaveThreadEventFileSaveCompleted(source, target, savedPath));
        return;
    }
    KX_LOG_THIS(Log::llWarning) << "Could not save " << source << " as " << target << ": " << result;
    recordFailure(result, source, target);
    // The pause and the failure entry are in place before the event goes out, so a reader that
    // reacts to it finds both. The failed pair itself has left the queue and is not tried again
    // from here.
    if (result == ErrorCodes::resOutOfSpace || result == ErrorCodes::resAccessDenied)
        FPaused = true;
    FEvents.push(new SaveThreadEventFileSaveFailed(source, target, result));
}

ErrorCodes::EResult SaveThread::makeTargetFolder(const std::string& target, std::vector<std::string>& made)
{
    const std::string folder = Files::directoryPart(target);
    // A bare file name has no folder to make.
    if (folder.empty())
        return ErrorCodes::resOK;
    const int error = Platform::makeUserDirectories(folder, &made);
    if (error == 0)
        return ErrorCodes::resOK;
    KX_LOG_THIS(Log::llWarning) << "Could not make the folder " << folder << ": " << Platform::errnoText(error);
    // The user can mend both (free space, fix the rights), and is asked to.
    return error == ENOSPC || error == EDQUOT ? ErrorCodes::resOutOfSpace : ErrorCodes::resAccessDenied;
}

// Tries the wanted name first, then numbered ones: "/out/a.txt", "/out/a (1).txt", "/out/a
// (2).txt" and so on up to kMaxNameNumber. An existing file is found by the attempt itself and not
// by a separate test, so a file that appears in between is not overwritten.
ErrorCodes::EResult SaveThread::saveToFreeName(const std::string& source, const std::string& target,
                                               const Faults& faults, std::string& savedPath)
{
    const std::string folder = Files::directoryPart(target);
    const std::string name = Files::fileNamePart(target);
    const std::string extension = Files::extension(name);
    // The extra 1 is the dot: for "a.txt" 5 - 3 - 1 leaves the stem "a".
    const std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    const bool anyFault = faults.FOutOfSpace || faults.FAccessDenied || faults.FOther;
    for (int n = 0; n <= kMaxNameNumber; ++n) {
        // The wanted name is used unchanged. Numbered names go through composeFileName, which
        // shortens a long stem to make room for the number.
        const std::string candidate =
            n == 0 ? target : folder + "/" + composeFileName(stem, " (" + std::to_string(n) + ")", extension);
        // Preset so that a faked fault skips the rename and reaches the copy, where the faults are
        // acted on.
        ErrorCodes::EResult result = ErrorCodes::resNotSupported;
        if (!anyFault)
            result = moveFile(source, candidate);
        if (result == ErrorCodes::resNotSupported)
            result = doCopyAndDelete(source, candidate, faults);
        if (result == ErrorCodes::resAlreadyExists)
            continue;
        if (result == ErrorCodes::resOK)
            savedPath = candidate;
        return result;
    }
    KX_LOG_THIS(Log::llWarning) << "Destination file " << target << " exists";
    return ErrorCodes::resAlreadyExists;
}

// Tries to save by renaming. Here resNotSupported is no failure: it tells saveToFreeName to copy
// instead.
ErrorCodes::EResult SaveThread::moveFile(const std::string& source, const std::string& target)
{
    // One file system is one st_dev: a rename there moves no data. Anything else is copied.
    Platform::FileIdentity from;
    Platform::FileIdentity to;
    // The target does not exist yet, so its folder stands in for it when the device numbers are
    // compared.
    if (Platform::fileIdentity(source, from) != ErrorCodes::resOK ||
        Platform::placeIdentity(Files::directoryPart(target), to) != ErrorCodes::resOK ||
        from.FMajor != to.FMajor || from.FMinor != to.FMinor)
        return ErrorCodes::resNotSupported;
    Platform::FileDescriptor file;
    if (Platform::openFile(source, Platform::fomRead, file) != 0)
        return ErrorCodes::resNotSupported;
    // The work file was its owner's alone; the saved file is the user's, as if they made it.
    if (const int error = Platform::setUserFileAccess(file.get(), FUmask); error != 0) {
        KX_LOG_THIS(Log::llError) << "Could not hand " << source << " to the user: " << Platform::errnoText(error);
        return ErrorCodes::resAccessDenied;
    }
    const int error = Platform::moveFileNoReplace(source, target);
    if (error == 0)
        return ErrorCodes::resOK;
    if (error == EEXIST)
        return ErrorCodes::resAlreadyExists;
    // Other rename errors are left to the copy, which reports its own reason if it fails too.
    return ErrorCodes::resNotSupported;
}

// Saves by copying, for cases where a rename will not do. Until the copy is flushed and closed,
// each failure leaves the source in place, and a target created here is removed again.
ErrorCodes::EResult SaveThread::doCopyAndDelete(const std::string& source, const std::string& target,
                                                const Faults& faults)
{
    Platform::FileStatus status;
    if (Platform::queryPath(source, status) != 0 || status.FIsDirectory) {
        KX_LOG_THIS(Log::llWarning) << "Source file " << source << " does not exist";
        return ErrorCodes::resNotFound;
    }
    Platform::FileDescriptor in;
    if (const int error = Platform::openFile(source, Platform::fomRead, in); error != 0) {
        KX_LOG_THIS(Log::llWarning) << "Could not open " << source << ": " << Platform::errnoText(error);
        return Platform::resultFromErrno(error);
    }
    if (faults.FAccessDenied)
        return ErrorCodes::resAccessDenied;
    uint64_t size = 0;
    if (const int error = Platform::fileSizeOf(in, size); error != 0)
        return copyFailure(error, true);

    Platform::FileDescriptor out;
    if (const int error = Platform::openFile(target, Platform::fomCreateNew, out); error != 0) {
        // No discardTarget here: the file under this name was there before and is not ours to
        // remove.
        if (error == EEXIST)
            return ErrorCodes::resAlreadyExists;
        KX_LOG_THIS(Log::llError) << "Could not create file " << target << ": " << Platform::errnoText(error);
        return error == ENOSPC || error == EDQUOT ? ErrorCodes::resOutOfSpace : ErrorCodes::resAccessDenied;
    }
    // Faked after the target exists, so the cleanup is exercised as well.
    if (faults.FOutOfSpace) {
        discardTarget(out, target);
        return ErrorCodes::resOutOfSpace;
    }
    if (const int error = Platform::setUserFileAccess(out.get(), FUmask); error != 0) {
        KX_LOG_THIS(Log::llError) << "Could not hand " << target << " to the user: " << Platform::errnoText(error);
        discardTarget(out, target);
        return ErrorCodes::resAccessDenied;
    }
    // EOPNOTSUPP lets the copy go on without a reservation. Any other error counts as a full
    // target, so the save stops before data is copied and doSave pauses.
    if (const int error = Platform::reserveFileSpace(out.get(), size); error != 0 && error != EOPNOTSUPP) {
        KX_LOG_THIS(Log::llWarning) << "Could not reserve " << size << " bytes for " << target << ": "
                                    << Platform::errnoText(error);
        discardTarget(out, target);
        return ErrorCodes::resOutOfSpace;
    }
    // A file of two and a half pieces takes three passes, the last with the half. An empty file
    // takes none and is saved as an empty target.
    for (uint64_t offset = 0; offset < size;) {
        const uint64_t piece = std::min(size - offset, kCopyPiece);
        const Platform::CopyTransfer copied = Platform::copyAt(in.get(), out.get(), offset, piece);
        // A short piece is a failure even without an error number, since going on would leave a
        // gap in the target.
        if (copied.FBytes < piece || copied.FError != 0) {
            const ErrorCodes::EResult result = copyFailure(copied.FError, copied.FSourceFailed);
            KX_LOG_THIS(Log::llWarning) << "Copy of " << source << " stopped at " << offset + copied.FBytes << " of "
                                        << size << ": " << result;
            discardTarget(out, target);
            return result;
        }
        offset += piece;
        if (faults.FOther) {
            discardTarget(out, target);
            return ErrorCodes::resNotImplemented;
        }
    }
    // The work file goes only once its copy is known to be on the device.
    int error = Platform::flushDescriptor(out.get());
    const int closed = out.close();
    // The flush error comes first as the earlier cause; a close error counts only if the flush
    // went through.
    if (error == 0)
        error = closed;
    if (error != 0) {
        KX_LOG_THIS(Log::llError) << "Could not complete " << target << ": " << Platform::errnoText(error);
        (void)Platform::removeFile(target);
        return copyFailure(error, false);
    }
    (void)in.close();
    // The copy is complete by now, so a source that cannot be deleted is logged and the save still
    // succeeds.
    if (const int removed = Platform::removeFile(source); removed != 0) {
        KX_LOG_THIS(Log::llWarning) << "Could not delete " << source << ": " << Platform::errnoText(removed);
    }
    return ErrorCodes::resOK;
}

}  // namespace QMApp
