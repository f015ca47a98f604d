/*
 * Lets processes of one user exclude and wake each other through files in a private folder. One
 * process holds a lock file, may leave a note in it for others to read, and listens on a FIFO;
 * another opens that FIFO, puts in one byte and, if it wants, waits until the pipe has been
 * emptied. The listener must have called openFifoReader and keep the descriptor open, or
 * signalling finds no reader. The lock and the reader last as long as the descriptors handed out.
 */
#include "Platform/InstanceGuard.h"

#include "Platform/FileSystem.h"
#include "Platform/PositionalIO.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// A folder that belongs to this user and that no one else may enter or change.
bool isPrivateFolder(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}
}  // namespace

std::string privateRuntimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path, or a folder that others can enter, is passed over for one under the
    // temporary folder.
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime))
        return runtime;
    const std::string folder =
        temporaryDirectory() + "/kestrelix-" + std::to_string(::getuid());
    // An earlier run may have made the folder already. Other users can create names in /tmp too,
    // so the check below decides whether it may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(folder) ? folder : std::string();
}

int lockFileExclusive(const std::string& path, FileDescriptor& lock)
{
    // Opened without O_TRUNC, so a failed attempt leaves the holder's note in place.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return errno;
    FileDescriptor file(descriptor);
    int result;
    do {
        // With LOCK_NB a lock held elsewhere is reported at once as EWOULDBLOCK.
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return errno;
    lock = std::move(file);
    return 0;
}

int writeLockNote(const FileDescriptor& lock, const std::string& note)
{
    // Without this, writing "45" over "123" would leave "453".
    if (::ftruncate(lock.get(), 0) != 0)
        return errno;
    const Transfer written = writeAt(lock.get(), note.data(), note.size(), 0);
    if (written.FError != 0)
        return written.FError;
    // A short write without an error still counts as a failure, since the note would be
    // incomplete.
    return written.FBytes == note.size() ? 0 : EIO;
}

std::string readLockNote(const std::string& path, size_t maxBytes)
{
    // Takes no lock, so the note can be read while another process holds the file. O_NONBLOCK
    // keeps a FIFO under this name from blocking the open.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    FileDescriptor file(descriptor);
    std::string note(maxBytes, '\0');
    note.resize(static_cast<size_t>(readAt(descriptor, note.data(), maxBytes, 0).FBytes));
    return note;
}

int openFifoReader(const std::string& path, FileDescriptor& reader)
{
    struct stat info;
    // Something else under this name is removed to make room; a folder makes unlink fail, and that
    // error is returned.
    if (::lstat(path.c_str(), &info) == 0 && !S_ISFIFO(info.st_mode)) {
        if (::unlink(path.c_str()) != 0)
            return errno;
    }
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST)
        return errno;
    // Without O_NONBLOCK the open would wait until a writer appears.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno;
    reader.reset(descriptor);
    return 0;
}

bool drainFifo(const FileDescriptor& reader)
{
    bool any = false;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
        if (got > 0) {
            // Waiting bytes merge into one answer: three signals since the last call give a single
            // true.
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return any;  // empty (EAGAIN) or no writer left (0)
    }
}

namespace
{
/// Opens the FIFO for writing and puts one byte in; the writer stays open in writer.
int openAndSignal(const std::string& path, FileDescriptor& writer)
{
    // With O_NONBLOCK this fails with ENXIO when nobody has the FIFO open for reading, instead of
    // waiting for a reader.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno;
    writer.reset(descriptor);
    const char byte = 1;
    ssize_t put;
    do {
        put = ::write(descriptor, &byte, 1);
    } while (put < 0 && errno == EINTR);
    // EAGAIN means that the pipe is full, so the reader has signals waiting anyway and one more
    // would add nothing.
    if (put < 0 && errno != EAGAIN)
        return errno;
    return 0;
}
}  // namespace

int signalFifo(const std::string& path)
{
    FileDescriptor writer;
    return openAndSignal(path, writer);
}

int signalFifoAndWait(const std::string& path, int waitMS)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers both phases: of 500 ms, 300 spent waiting for a reader leave 200 for the
    // byte to be read.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(waitMS);
    FileDescriptor writer;
    int error = openAndSignal(path, writer);
    // ENXIO may only mean that the reader has not opened its end yet, so it is retried every 20
    // ms; other errors end the wait.
    while (error == ENXIO && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        error = openAndSignal(path, writer);
    }
    if (error != 0)
        return error == ENXIO ? ETIMEDOUT : error;
    // FIONREAD on either end of a pipe tells how many bytes wait in it.
    for (;;) {
        int waiting = 0;
        if (::ioctl(writer.get(), FIONREAD, &waiting) != 0)
            return errno;
        // An empty pipe means that the reader has taken the byte, along with those of other
        // writers, not that it has acted on it.
        if (waiting == 0)
            return 0;
        if (Clock::now() >= end)
            return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace Platform
