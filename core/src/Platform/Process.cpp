/*
 * Starts child processes with posix_spawnp, collects their exit status and kills them.
 * spawnProcess fills a SpawnSetup from the request and returns the process id, which the caller
 * must later pass to checkChild, or the ended child stays a zombie. spawnDetached does that
 * collecting on a thread of its own. Apart from ignoreBrokenPipeSignal, functions return 0 or an
 * errno value.
 */
#include "Platform/Process.h"

#include "Platform/FileSystem.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform
{
namespace
{

/// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        // Both results are kept, so prepare can report them and the destructor destroys just what
        // was set up.
        FActionsError = ::posix_spawn_file_actions_init(&FActions);
        FAttributesError = ::posix_spawnattr_init(&FAttributes);
    }
    ~SpawnSetup()
    {
        if (FActionsError == 0)
            ::posix_spawn_file_actions_destroy(&FActions);
        if (FAttributesError == 0)
            ::posix_spawnattr_destroy(&FAttributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Records the signal settings, streams and working folder for the child; nothing takes effect
    // until the spawn. The first error stops the remaining steps and is returned.
    int prepare(const SpawnRequest& request)
    {
        if (FActionsError != 0)
            return FActionsError;
        if (FAttributesError != 0)
            return FAttributesError;
        // The child starts with no blocked signals and with SIGPIPE at its default, whatever
        // this process has set for itself.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        int error = ::posix_spawnattr_setsigmask(&FAttributes, &none);
        if (error == 0)
            error = ::posix_spawnattr_setsigdefault(&FAttributes, &defaults);
        // Without these flags the spawn ignores the mask and the default set stored above.
        if (error == 0)
            error = ::posix_spawnattr_setflags(&FAttributes,
                                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int streams[3] = {request.FStandardInput, request.FStandardOutput,
                                request.FStandardError};
        for (int target = 0; target < 3 && error == 0; ++target) {
            // A negative descriptor leaves that stream inherited from this process. The duplicate
            // does not keep close-on-exec, so a pipe end from createPipe reaches the child as its
            // stream.
            if (streams[target] >= 0)
                error = ::posix_spawn_file_actions_adddup2(&FActions, streams[target], target);
        }
        if (error == 0 && !request.FWorkingDirectory.empty())
            error = ::posix_spawn_file_actions_addchdir_np(&FActions,
                                                           request.FWorkingDirectory.c_str());
        return error;
    }

    posix_spawn_file_actions_t FActions;
    posix_spawnattr_t FAttributes;

private:
    int FActionsError;
    int FAttributesError;
};

}  // namespace

// processId is written on success alone. A program name without a slash is searched for in PATH.
int spawnProcess(const SpawnRequest& request, int32_t& processId)
{
    if (request.FProgram.empty())
        return ENOENT;
    std::string program = request.FProgram;
    // The working folder is entered before the program is looked up; a relative path means
    // the caller's folder.
    if (program.find('/') != std::string::npos && program[0] != '/' &&
        !request.FWorkingDirectory.empty()) {
        const std::string current = currentDirectory();
        if (current.empty())
            return ENOENT;
        // With the caller in /home/user, bin/tool becomes /home/user/bin/tool, whatever working
        // folder the child gets.
        program = current + "/" + program;
    }

    SpawnSetup setup;
    if (const int error = setup.prepare(request); error != 0)
        return error;

    std::vector<char*> argv;
    // Two extra places: the program name in front and the null pointer that ends the list.
    argv.reserve(request.FArguments.size() + 2);
    // The child sees the name as requested, not the completed path. The pointers borrow from
    // request, which must stay unchanged until the spawn returns.
    argv.push_back(const_cast<char*>(request.FProgram.c_str()));
    for (const std::string& argument : request.FArguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    const int error = ::posix_spawnp(&child, program.c_str(), &setup.FActions,
                                     &setup.FAttributes, argv.data(), environ);
    if (error != 0)
        return error;
    processId = static_cast<int32_t>(child);
    return 0;
}

// Without wait, a child still running gives 0 with FEnded false. Once an end has been reported the
// child is gone, and asking again fails with ECHILD.
int checkChild(int32_t processId, bool wait, ChildExit& exit)
{
    exit = {};
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(static_cast<pid_t>(processId), &status, wait ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return errno;
    if (result == 0)
        return 0;
    exit.FEnded = true;
    // Stopped children are not asked for, so a status that is not a signal is a normal exit.
    if (WIFSIGNALED(status)) {
        exit.FSignalled = true;
        exit.FCode = WTERMSIG(status);
    } else {
        exit.FCode = WEXITSTATUS(status);
    }
    return 0;
}

int killChild(int32_t processId)
{
    // For kill, 0 and negative numbers mean process groups or, with -1, all processes it may
    // signal.
    if (processId <= 0)
        return EINVAL;
    return ::kill(static_cast<pid_t>(processId), SIGKILL) == 0 ? 0 : errno;
}

int spawnDetached(const SpawnRequest& request)
{
    int32_t child = 0;
    if (const int error = spawnProcess(request, child); error != 0)
        return error;
    try {
        // The id is captured by value because this function returns while the thread still waits.
        std::thread([child] {
            ChildExit exit;
            (void)checkChild(child, true, exit);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread to collect it the child stays a zombie until this process ends;
        // it has been started all the same.
    }
    return 0;
}

// Applies to the whole process: writes to a pipe without readers then return EPIPE instead of
// ending it. Children get the default back in SpawnSetup::prepare.
void ignoreBrokenPipeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace Platform
