// The child program of the child-process and single-instance tests. Each argument is one
// command, run in order:
//   out:TEXT        TEXT to standard output, unchanged
//   err:TEXT        TEXT to standard error
//   payload:N       N bytes of the pattern (i * 31 + 7) & 0xFF to standard output
//   flood:N         about N bytes of numbered lines to standard error
//   exit:CODE       end at once with that status
//   args            every argument, one "[...]" line each, to standard output
//   cwd             the working folder and a newline
//   fds             the open descriptors (from /proc/self/fd), one line
//   cat             standard input to standard output until its end
//   await           reads standard input up to a line feed (or its end)
//   instance:ID     the single-instance guard for ID: prints "first" or "second"
//   signal          the guard signals the first instance
//   note            the first instance's note as it is, then "<end>" and a newline
//   watch:MS        the guard polls for MS milliseconds, printing "signal" per signal
//   hold            prints "holding" and waits until killed
//   pid             its process id and a newline
//   log             one log line of each level, "level N", through the start-up sink

#include "Log/Log.h"
#include "Utils/SingleInstance.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

void put(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            std::_Exit(99);
        done += static_cast<size_t>(n);
    }
}

class Guard : public Utils::SingleInstance
{
public:
    using SingleInstance::SingleInstance;
    void signalReceived() override { put(1, "signal\n"); }
};

std::string openDescriptors()
{
    std::string list;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return "?";
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        list += std::string(list.empty() ? "" : " ") + entry->d_name;
    }
    ::closedir(folder);
    return list;
}

}  // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<Guard> guard;
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const size_t colon = command.find(':');
        const std::string verb = command.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : command.substr(colon + 1);
        if (verb == "out") {
            put(1, value);
        } else if (verb == "err") {
            put(2, value);
        } else if (verb == "payload") {
            const size_t n = std::stoul(value);
            std::string bytes(n, '\0');
            for (size_t k = 0; k < n; ++k)
                bytes[k] = static_cast<char>((k * 31 + 7) & 0xFF);
            put(1, bytes);
        } else if (verb == "flood") {
            const size_t n = std::stoul(value);
            std::string lines;
            for (size_t k = 0; lines.size() < n; ++k)
                lines += "error line " + std::to_string(k) + "\n";
            put(2, lines);
        } else if (verb == "exit") {
            std::_Exit(std::atoi(value.c_str()));
        } else if (verb == "args") {
            for (int k = 1; k < argc; ++k)
                put(1, std::string("[") + argv[k] + "]\n");
        } else if (verb == "cwd") {
            char folder[4096];
            put(1, std::string(::getcwd(folder, sizeof folder) ? folder : "?") + "\n");
        } else if (verb == "fds") {
            put(1, openDescriptors() + "\n");
        } else if (verb == "cat") {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(0, buffer, sizeof buffer)) > 0)
                put(1, std::string(buffer, static_cast<size_t>(n)));
        } else if (verb == "await") {
            char c = 0;
            while (c != '\n' && ::read(0, &c, 1) == 1) {
            }
        } else if (verb == "instance") {
            guard = std::make_unique<Guard>(value);
            put(1, guard->isFirstInstance() ? "first\n" : "second\n");
        } else if (verb == "signal" && guard) {
            guard->signalFirstInstance();
        } else if (verb == "note" && guard) {
            put(1, guard->firstInstanceNote() + "<end>\n");
        } else if (verb == "watch" && guard) {
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(std::stoul(value));
            while (std::chrono::steady_clock::now() < end) {
                guard->poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (verb == "pid") {
            put(1, std::to_string(::getpid()) + "\n");
        } else if (verb == "log") {
            for (int32_t level = Log::llTrace; level <= Log::llError; ++level)
                KX_LOG_GLOBAL(level) << "level " << level;
        } else if (verb == "hold") {
            put(1, "holding\n");
            for (;;)
                ::pause();
        } else {
            put(2, "unknown command " + command + "\n");
            return 98;
        }
    }
    return 0;
}
