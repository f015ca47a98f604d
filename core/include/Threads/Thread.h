#pragma once
// The base of every worker thread.

#include <cstdint>
#include <memory>
#include <string>

namespace Threads
{

class ThreadImpl;

/// A worker thread whose body is the subclass's execute(). The owner starts it, may ask it
/// to stop, polls isRunning() and joins or deletes it; only the owner's thread calls start,
/// join, isRunning, setPriority and the destructor.
///
/// Start a worker only once its most-derived part is constructed, and stop and join it in
/// the worker's own destructor: the base destructor waits for a body that still runs, but
/// by then the body's object is already gone.
class Thread
{
public:
    /// The exit code of a thread whose result is unknown.
    static constexpr uint32_t kUnknownExitCode = 0xFFFFFFFF;

    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Starts a new run of execute() on a new thread. False while a body still runs or when
    /// the system refuses a thread; a finished earlier run is joined first. Clears the stop
    /// request and the exit code.
    [[nodiscard]] virtual bool start();
    /// The thread body; its result becomes the exit code.
    virtual int execute() = 0;

    /// True while the body runs; once it has returned, the thread is joined and its exit code
    /// recorded.
    [[nodiscard]] bool isRunning();
    /// Waits without a time limit for a started thread to end and records its exit code;
    /// returns at once when none was started.
    void join();

    /// Asks the body to end; the body polls isStopRequested().
    void requestStop();
    [[nodiscard]] bool isStopRequested() const;

    /// Stores the name and names the system thread after it when the thread runs (the body
    /// calls it first with its class's short name). The system keeps 15 bytes of it.
    void setName(const std::string& name);
    [[nodiscard]] const std::string& name() const;

    /// Scheduling priority of the running thread: 0 idle, 1 below normal, 2 normal,
    /// 3 above normal, 4 highest, as nice offsets +15, +1, 0, -1, -2 from the process's own.
    /// Other levels, or a thread that does not run, change nothing; a priority the system
    /// refuses (raising it needs a privilege) is left as it was.
    void setPriority(unsigned level);

    /// The kernel id of the running thread (kept after it ends until it is joined); 0 when
    /// none.
    [[nodiscard]] uint32_t threadId() const;
    /// The result of the last joined run: 0 after start and until the run is joined.
    [[nodiscard]] uint32_t exitCode() const;

private:
    friend class ThreadImpl;
    std::unique_ptr<ThreadImpl> FImpl;
};

}  // namespace Threads
