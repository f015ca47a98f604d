#pragma once
// One run of the raw-decoder program for the image loader: started with its arguments,
// read in 10 ms polls, killed on cancel, on its time limit, or when the loader says so.

#include "Utils/Process.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Image
{

class DecoderChild
{
public:
    static constexpr int kPollStepMs = 10;
    /// Output queued beyond what the loader has taken.
    static constexpr size_t kOutputQueueLimit = 8u << 20;

    DecoderChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::atomic<bool>& cancel, int timeLimitMs);
    /// Kills a child that still runs.
    ~DecoderChild() = default;

    /// Starts the child; false with the errno in error when it cannot be started.
    [[nodiscard]] bool start(uint32_t& error);
    /// Takes up to length bytes of what the child has written so far.
    [[nodiscard]] uint32_t take(void* buffer, uint32_t length) { return FProcess.readOutput(buffer, length); }
    /// Takes one complete line of its output.
    [[nodiscard]] bool takeLine(std::string& line) { return FProcess.readOutputLine(line); }
    [[nodiscard]] size_t buffered() { return FProcess.bufferedOutputSize(); }
    [[nodiscard]] bool running() { return FProcess.isRunning(); }
    /// Waits one poll step for more output; then kills the child when the cancel flag is set
    /// or its time is up.
    void pause();
    void kill() { FProcess.kill(); }
    [[nodiscard]] bool canceled() const { return FCancel.load(std::memory_order_relaxed); }
    /// The child ran past its time limit (and was killed).
    [[nodiscard]] bool timedOut() const { return FTimedOut; }

private:
    Utils::Process FProcess;
    const std::atomic<bool>& FCancel;
    std::chrono::steady_clock::time_point FDeadline;
    int FTimeLimitMs;
    bool FTimedOut = false;
};

}  // namespace Image
