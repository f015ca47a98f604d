#include "DecoderChild.h"

#include <thread>

namespace Image
{

DecoderChild::DecoderChild(const std::string& program, const std::vector<std::string>& arguments,
                           const std::atomic<bool>& cancel, int timeLimitMs)
    : FCancel(cancel), FTimeLimitMs(timeLimitMs)
{
    FProcess.setProgram(program);
    for (const std::string& argument : arguments)
        FProcess.addArgument(argument);
    // Its messages are of no use here, and a child must not fill memory with them.
    FProcess.setDiscardErrorOutput(true);
    // A child that writes without end waits for the reader instead of filling memory.
    FProcess.setOutputQueueLimit(kOutputQueueLimit);
}

bool DecoderChild::start(uint32_t& error)
{
    FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FTimeLimitMs);
    if (FProcess.start())
        return true;
    error = FProcess.exitCode();
    return false;
}

void DecoderChild::pause()
{
    // waitFor returns early when the child ends; output arriving meanwhile is collected.
    (void)FProcess.waitFor(kPollStepMs);
    if (canceled()) {
        FProcess.kill();
    } else if (!FTimedOut && std::chrono::steady_clock::now() >= FDeadline) {
        FTimedOut = true;
        FProcess.kill();
    }
}

}  // namespace Image
