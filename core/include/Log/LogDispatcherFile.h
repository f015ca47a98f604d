#pragma once
// The debug log file sink: every line with its context, ending in one line feed, UTF-8 without
// signature. Each new sink starts a new file.

#include "Log/LogDispatcher.h"
#include "Platform/FileDescriptor.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace Log
{

class LogDispatcherFile : public LogDispatcher
{
public:
    /// Deletes the file at the path when it belongs to this process's user (or to the user
    /// the program works for), creates the missing folders and creates the file anew. The file
    /// is created exclusively: a symbolic link or another owner's file at the path is neither
    /// followed nor replaced, and the sink then writes nothing. With forUser the file lies in
    /// the user's folders: it and the folders made for it are given to the user a root
    /// process works for (Platform/DelegatedUser.h). A file that cannot be created leaves the
    /// sink usable; it writes nothing.
    explicit LogDispatcherFile(const std::string& path, bool forUser = false);
    explicit LogDispatcherFile(const std::wstring& path, bool forUser = false);
    ~LogDispatcherFile() override;

    /// Writes the whole line under the sink's lock, straight to the system (readable by
    /// others at once; no fsync per line).
    void dispatch(const Loggable& line) override;
    /// Writes the file through to the device.
    void flush() override;

    const std::string& path() const { return FPath; }
    /// False when the file could not be created.
    bool isOpen() const;
    /// The errno value of the failed creation, 0 when the file is open.
    int openError() const { return FOpenError; }

private:
    mutable std::mutex FMutex;
    std::string FPath;
    Platform::FileDescriptor FFile;
    uint64_t FOffset = 0;
    int FOpenError = 0;
};

}  // namespace Log
