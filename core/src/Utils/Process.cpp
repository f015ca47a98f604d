#include "Utils/Process.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Pipe.h"
#include "Platform/Process.h"
#include "Utils/ByteQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

namespace Utils
{
namespace
{
// The standard-output pipe is asked for this much so that a decoder can write a whole
// picture without waiting for the reader; Linux cuts it to what it allows.
constexpr size_t kOutputPipeSize = 0x1000000;
// A poll moves at most this much per pipe, so that a child that floods a pipe cannot hold
// the caller in one poll.
constexpr size_t kDrainLimit = 0x2000000;
constexpr int kWaitStepMs = 10;
}  // namespace

class ProcessImpl
{
public:
    explicit ProcessImpl(Process* owner) : FOwner(owner) {}

    bool running() const { return FProcessId != 0; }
    void poll();
    bool start();
    /// Moves what the pipe holds into the queue, up to limit bytes queued (0: no limit);
    /// with no queue it is read and dropped.
    void drain(Platform::FileDescriptor& pipe, ByteQueue* queue, size_t limit = 0);
    ByteQueue* errorQueue() { return FDiscardErrors ? nullptr : &FErrors; }
    void finish(int error, const Platform::ChildExit& exit);
    /// Polls until the end or until the limit has passed.
    void waitLoop(std::optional<std::chrono::milliseconds> limit);

    Process* FOwner;
    std::string FProgram;
    std::string FWorkingDirectory;
    std::vector<std::string> FArguments;
    ByteQueue FOutput;
    ByteQueue FErrors;
    int32_t FProcessId = 0;
    Platform::FileDescriptor FInputWrite;
    Platform::FileDescriptor FOutputRead;
    Platform::FileDescriptor FErrorRead;
    uint32_t FExitCode = 0;
    // Set when this object killed the child: the exit code it then gets.
    std::optional<uint32_t> FKilledExitCode;
    bool FDiscardErrors = false;
    size_t FOutputLimit = 0;
};

void ProcessImpl::drain(Platform::FileDescriptor& pipe, ByteQueue* queue, size_t limit)
{
    uint8_t buffer[65536];
    size_t moved = 0;
    while (pipe.isOpen() && moved < kDrainLimit && (limit == 0 || queue == nullptr || queue->size() < limit)) {
        size_t got = 0;
        const int error = Platform::readSome(pipe, buffer, sizeof buffer, got);
        if (error == EAGAIN)
            return;
        if (error != 0 || got == 0) {
            // The end of the pipe, or a failure: nothing more comes through it.
            pipe.reset();
            return;
        }
        if (queue != nullptr)
            queue->append(buffer, got);
        moved += got;
    }
}

void ProcessImpl::poll()
{
    if (!running())
        return;
    drain(FOutputRead, &FOutput, FOutputLimit);
    drain(FErrorRead, errorQueue());
    Platform::ChildExit exit;
    const int error = Platform::checkChild(FProcessId, false, exit);
    if (error == 0 && !exit.FEnded)
        return;
    finish(error, exit);
}

void ProcessImpl::finish(int error, const Platform::ChildExit& exit)
{
    // Everything the child wrote is in the pipes by now.
    drain(FOutputRead, &FOutput);
    drain(FErrorRead, errorQueue());
    if (error != 0)
        FExitCode = Process::kUnknownExitCode;  // collected elsewhere: the status is lost
    else if (exit.FSignalled && FKilledExitCode)
        FExitCode = *FKilledExitCode;
    else if (exit.FSignalled)
        FExitCode = 128u + static_cast<uint32_t>(exit.FCode);
    else
        FExitCode = static_cast<uint32_t>(exit.FCode);
    FProcessId = 0;
    FKilledExitCode.reset();
    FInputWrite.reset();
    FOutputRead.reset();
    FErrorRead.reset();
}

bool ProcessImpl::start()
{
    poll();
    if (running())
        return false;
    FOutput.clear();
    FErrors.clear();
    Platform::ignoreBrokenPipeSignal();

    Platform::FileDescriptor inputRead, inputWrite, outputRead, outputWrite, errorRead,
        errorWrite;
    int error = Platform::createPipe(inputRead, inputWrite);
    if (error == 0)
        error = Platform::createPipe(outputRead, outputWrite);
    if (error == 0)
        error = Platform::createPipe(errorRead, errorWrite);
    // This process's ends never wait; the child's ends stay blocking.
    if (error == 0)
        error = Platform::setNonBlocking(inputWrite);
    if (error == 0)
        error = Platform::setNonBlocking(outputRead);
    if (error == 0)
        error = Platform::setNonBlocking(errorRead);
    if (error != 0) {
        FExitCode = static_cast<uint32_t>(error);
        return false;
    }
    Platform::setPipeCapacity(outputRead, kOutputPipeSize);

    Platform::SpawnRequest request;
    request.FProgram = FProgram;
    request.FArguments = FArguments;
    request.FWorkingDirectory = FWorkingDirectory;
    request.FStandardInput = inputRead.get();
    request.FStandardOutput = outputWrite.get();
    request.FStandardError = errorWrite.get();
    int32_t processId = 0;
    error = Platform::spawnProcess(request, processId);
    if (error != 0) {
        FExitCode = static_cast<uint32_t>(error);
        return false;
    }
    // The child's ends close here, so only the child holds them.
    FProcessId = processId;
    FKilledExitCode.reset();
    FInputWrite = std::move(inputWrite);
    FOutputRead = std::move(outputRead);
    FErrorRead = std::move(errorRead);
    return true;
}

void ProcessImpl::waitLoop(std::optional<std::chrono::milliseconds> limit)
{
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    poll();
    while (running()) {
        int step = kWaitStepMs;
        if (limit) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
            if (elapsed >= *limit)
                break;
            step = static_cast<int>(std::min<int64_t>(step, (*limit - elapsed).count()));
        }
        // Wakes early when output arrives; the pipes at their end are closed and no longer
        // watched, so this never spins.
        // Output held back by the queue limit wakes nobody until some of it is taken.
        const bool outputFull = FOutputLimit != 0 && FOutput.size() >= FOutputLimit;
        Platform::waitReadable({outputFull ? -1 : FOutputRead.get(), FErrorRead.get()}, step);
        poll();
    }
    poll();
}

Process::Process() : FImpl(std::make_unique<ProcessImpl>(this)) {}

Process::~Process()
{
    FImpl->poll();
    if (FImpl->running()) {
        FImpl->FKilledExitCode = kUnknownExitCode;
        Platform::killChild(FImpl->FProcessId);
        Platform::ChildExit exit;
        const int error = Platform::checkChild(FImpl->FProcessId, true, exit);
        FImpl->finish(error, exit);
    }
}

void Process::setProgram(const std::string& path)
{
    FImpl->poll();
    if (!FImpl->running())
        FImpl->FProgram = path;
}

void Process::setDiscardErrorOutput(bool discard)
{
    FImpl->FDiscardErrors = discard;
    if (discard)
        FImpl->FErrors.clear();
}

void Process::setOutputQueueLimit(size_t bytes)
{
    FImpl->FOutputLimit = bytes;
}

void Process::setWorkingDirectory(const std::string& folder)
{
    FImpl->poll();
    if (!FImpl->running())
        FImpl->FWorkingDirectory = folder;
}

void Process::addArgument(const std::string& argument)
{
    FImpl->poll();
    if (!FImpl->running())
        FImpl->FArguments.push_back(argument);
}

bool Process::start()
{
    return FImpl->start();
}

bool Process::isRunning()
{
    FImpl->poll();
    return FImpl->running();
}

size_t Process::bufferedOutputSize()
{
    FImpl->poll();
    return FImpl->FOutput.size();
}

uint32_t Process::readOutput(void* buffer, uint32_t length)
{
    FImpl->poll();
    return static_cast<uint32_t>(FImpl->FOutput.take(buffer, length));
}

bool Process::readOutputLine(std::string& line)
{
    FImpl->poll();
    return FImpl->FOutput.takeLine(line);
}

bool Process::readErrorLine(std::string& line)
{
    FImpl->poll();
    return FImpl->FErrors.takeLine(line);
}

bool Process::writeInput(const std::string& text)
{
    FImpl->poll();
    if (!FImpl->running())
        return false;
    size_t done = 0;
    while (done < text.size()) {
        if (!FImpl->running() || !FImpl->FInputWrite.isOpen())
            return false;
        size_t put = 0;
        const int error = Platform::writeSome(FImpl->FInputWrite, text.data() + done,
                                              text.size() - done, put);
        if (error == 0) {
            done += put;
            continue;
        }
        if (error != EAGAIN) {
            // EPIPE: the child no longer reads its input.
            FImpl->FInputWrite.reset();
            return false;
        }
        // The pipe is full: take the child's output meanwhile, so that a child that waits
        // for its output to be read can go on reading its input.
        Platform::waitWritable(FImpl->FInputWrite, kWaitStepMs);
        FImpl->poll();
    }
    return true;
}

bool Process::waitFor(uint32_t milliseconds)
{
    FImpl->waitLoop(std::chrono::milliseconds(milliseconds));
    return !FImpl->running();
}

void Process::wait()
{
    FImpl->waitLoop(std::nullopt);
}

void Process::kill()
{
    FImpl->poll();
    if (!FImpl->running())
        return;
    FImpl->FKilledExitCode = 1;
    Platform::killChild(FImpl->FProcessId);
    FImpl->poll();
}

uint32_t Process::exitCode() const
{
    return FImpl->FExitCode;
}

}  // namespace Utils
