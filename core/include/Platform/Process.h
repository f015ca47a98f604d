#pragma once
// Child processes: start a program with chosen standard streams, learn of its end, kill it.
// Functions that can fail answer with an errno value, 0 after success.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{

struct SpawnRequest
{
    /// A name without "/" is looked up on PATH; a relative path is taken from the caller's
    /// current folder, also when a working folder is given.
    std::string FProgram;
    /// The arguments after the program's name, passed unchanged (no shell, no quoting).
    std::vector<std::string> FArguments;
    /// Empty: the caller's.
    std::string FWorkingDirectory;
    /// Descriptors that become the child's standard input, output and error; -1 inherits
    /// the caller's. Every other descriptor of the caller stays closed in the child, as all
    /// of this program's descriptors are opened close-on-exec.
    int FStandardInput = -1;
    int FStandardOutput = -1;
    int FStandardError = -1;
};

/// Starts the program with the caller's environment and default signal handling. A program
/// that cannot be run (missing, not executable) is reported here, with no child left.
[[nodiscard]] int spawnProcess(const SpawnRequest& request, int32_t& processId);

struct ChildExit
{
    bool FEnded = false;
    /// The child was ended by a signal; FCode is then the signal number, else the status
    /// it exited with.
    bool FSignalled = false;
    int FCode = 0;
};

/// Learns whether a child has ended, waiting for it when wait is true. Once it has ended
/// the child is gone: ask only until FEnded. ECHILD when the child was collected elsewhere.
[[nodiscard]] int checkChild(int32_t processId, bool wait, ChildExit& exit);

/// Ends a child at once (SIGKILL); its end is then learnt through checkChild.
int killChild(int32_t processId);

/// Starts a program that runs on its own; a background thread collects its end.
[[nodiscard]] int spawnDetached(const SpawnRequest& request);

/// Makes a write to a pipe whose reader has gone fail with EPIPE instead of ending the
/// process. Process-wide; children start with the default again.
void ignoreBrokenPipeSignal();

}  // namespace Platform
