#pragma once
// One child program with its standard streams connected to this process.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Utils
{

class ProcessImpl;

/// Starts a program as a child process whose standard input, output and error are pipes,
/// collects what it writes into two queues, and lets the caller read that as bytes or
/// lines, write to its input, wait for its end and kill it. Nothing here waits on a pipe:
/// every operation first moves what the pipes hold into the queues and learns whether the
/// child has ended. Output written before the end can still be read afterwards.
/// One thread uses an object.
class Process
{
public:
    /// The exit code of a child killed on destruction, or whose end could not be learnt.
    static constexpr uint32_t kUnknownExitCode = 0xFFFFFFFF;

    Process();
    /// Kills a child that still runs and returns once it has ended.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    /// The program: a path, or a name looked up on PATH. Ignored while a child runs.
    void setProgram(const std::string& path);
    /// The child's working folder; empty for this process's own. Ignored while a child runs.
    void setWorkingDirectory(const std::string& folder);
    /// Appends an argument; it reaches the child unchanged (no shell, no quoting). Ignored
    /// while a child runs.
    void addArgument(const std::string& argument);

    /// With discard set, what the child writes to standard error is read and dropped as it
    /// comes instead of queued, so a chatty child cannot fill memory; readErrorLine then
    /// finds nothing. Off by default; may be changed at any time.
    void setDiscardErrorOutput(bool discard);

    /// While this many bytes of standard output are queued, no more are taken from the pipe,
    /// so a child that writes without end waits instead of filling memory; once the child has
    /// ended, what its pipe still holds is queued regardless. 0 (the default) sets no limit.
    void setOutputQueueLimit(size_t bytes);

    /// Starts the child with empty queues. False while one runs, or when it cannot be
    /// started; exitCode() then holds the errno (2 for a program that does not exist).
    [[nodiscard]] bool start();
    /// Whether the child still runs.
    [[nodiscard]] bool isRunning();
    /// How many bytes of standard output are queued (after collecting what the pipe holds).
    [[nodiscard]] size_t bufferedOutputSize();
    /// Moves up to length bytes of the child's standard output into buffer; returns how
    /// many (0 when none are queued).
    [[nodiscard]] uint32_t readOutput(void* buffer, uint32_t length);
    /// Takes one complete line of standard output (CR LF, LF or CR ended); false when no
    /// complete line is queued.
    [[nodiscard]] bool readOutputLine(std::string& line);
    /// The same for standard error.
    [[nodiscard]] bool readErrorLine(std::string& line);
    /// Writes the whole text to the child's standard input, meanwhile collecting its output
    /// so that neither side waits on the other. False when no child runs or it stops
    /// reading by ending.
    [[nodiscard]] bool writeInput(const std::string& text);
    /// Waits up to the given milliseconds for the end, collecting output meanwhile; true
    /// when the child has ended.
    [[nodiscard]] bool waitFor(uint32_t milliseconds);
    /// Waits for the end without a time limit.
    void wait();
    /// Ends a running child at once; its exit code becomes 1. The child may count as
    /// running until a later call sees its end.
    void kill();
    /// 0 before the first end; the status the child exited with (128 + the signal for one
    /// ended by a signal it was not sent here); the errno of a failed start.
    [[nodiscard]] uint32_t exitCode() const;

private:
    std::unique_ptr<ProcessImpl> FImpl;
};

}  // namespace Utils
