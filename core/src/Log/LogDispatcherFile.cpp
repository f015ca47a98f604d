/*
 * Writes log lines, context included, to a newly created file. The constructor tries to remove an
 * old file, makes the folder, creates the file and, if asked, hands it to the delegated user. The
 * descriptor reaches FFile only when creation and hand-over succeed; otherwise FOpenError keeps
 * the error, and dispatch() and flush() do nothing.
 */
#include "Log/LogDispatcherFile.h"

#include "Files/Paths.h"
#include "Log/Loggable.h"
#include "Platform/DelegatedUser.h"
#include "Platform/File.h"
#include "Platform/PositionalIO.h"
#include "Utils/UnicodeConversion.h"

namespace Log
{

LogDispatcherFile::LogDispatcherFile(const std::string& path, bool forUser) : LogDispatcher(0), FPath(path)
{
    (void)Platform::removeOwnFile(path);
    // Failures to make the folder are ignored here, because a folder that is still missing makes
    // openFile() fail below.
    const std::string folder = Files::directoryPart(path);
    if (!folder.empty()) {
        if (forUser)
            (void)Platform::makeUserDirectories(folder);
        else
            (void)Files::createDirectories(folder);
    }
    // Exclusive creation never follows a link and never takes over a file that stayed.
    Platform::FileDescriptor file;
    FOpenError = Platform::openFile(path, Platform::fomCreateNew, file);
    if (FOpenError != 0)
        return;
    if (forUser) {
        FOpenError = Platform::giveToDelegatedUser(file.get());
        if (FOpenError != 0) {
            file.reset();
            (void)Platform::removeFile(path);
            return;
        }
    }
    FFile = std::move(file);
}

LogDispatcherFile::LogDispatcherFile(const std::wstring& path, bool forUser)
    : LogDispatcherFile(Utils::wideToUTF8(path), forUser)
{
}

LogDispatcherFile::~LogDispatcherFile() = default;

bool LogDispatcherFile::isOpen() const
{
    std::lock_guard lock(FMutex);
    return FFile.isOpen();
}

void LogDispatcherFile::dispatch(const Loggable& line)
{
    // Formatted before the lock is taken, so that other threads wait only for the write.
    std::string text = line.format(true);
    text += '\n';
    std::lock_guard lock(FMutex);
    if (!FFile.isOpen())
        return;
    // A short or failed write is not repeated: the next line follows whatever got written.
    const Platform::Transfer written = Platform::writeAt(FFile.get(), text.data(), text.size(), FOffset);
    // Writes are positional, so this offset, guarded by FMutex, keeps lines from overlapping: 40
    // bytes written at 100 put the next line at 140.
    FOffset += written.FBytes;
}

void LogDispatcherFile::flush()
{
    std::lock_guard lock(FMutex);
    if (FFile.isOpen())
        (void)Platform::flushDescriptor(FFile.get());
}

}  // namespace Log
