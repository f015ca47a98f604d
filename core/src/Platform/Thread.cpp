#include "Platform/Thread.h"

#include "Platform/SmallFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform
{
namespace
{
constexpr size_t kMaxThreadName = 15;

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string cutUtf8(const std::string& text, size_t max)
{
    if (text.size() <= max)
        return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string commPath(uint32_t threadId)
{
    return "/proc/self/task/" + std::to_string(threadId) + "/comm";
}
}  // namespace

uint32_t usableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    uint32_t count = 0;
    for (int cpu = 0; cpu < 32; ++cpu)
        count += CPU_ISSET(cpu, &set) ? 1 : 0;
    return count == 0 ? 1 : count;
}

uint32_t currentThreadId()
{
    // Log lines ask for it on every line; a thread's id never changes.
    thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
    return id;
}

uint32_t processId()
{
    return static_cast<uint32_t>(::getpid());
}

bool setThreadName(uint32_t threadId, const std::string& name)
{
    if (threadId == 0)
        return false;
    const std::string cut = cutUtf8(name, kMaxThreadName);
    if (threadId == currentThreadId())
        return ::prctl(PR_SET_NAME, cut.c_str(), 0, 0, 0) == 0;
    // Another thread of this process: its comm file takes the name.
    const int fd = ::open(commPath(threadId).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t written = ::write(fd, cut.data(), cut.size());
    ::close(fd);
    return written == static_cast<ssize_t>(cut.size());
}

std::string threadName(uint32_t threadId)
{
    std::string name;
    if (readSmallFile(commPath(threadId), 64, name) != ErrorCodes::resOK)
        return {};
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

bool setThreadNice(uint32_t threadId, int nice)
{
    if (threadId == 0)
        return false;
    // On Linux the nice value belongs to each thread; PRIO_PROCESS with a thread id sets it.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0;
}

std::optional<int> threadNice(uint32_t threadId)
{
    if (threadId == 0)
        return std::nullopt;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    if (nice == -1 && errno != 0)
        return std::nullopt;
    return nice;
}

}  // namespace Platform
