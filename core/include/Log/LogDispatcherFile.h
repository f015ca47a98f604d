#pragma once
// The debug log file sink: every line with its context, ending in one line feed, UTF-8 without
// signature. Each new sink starts a new file.

#include "Log/LogDispatcher.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace Log
{

class LogDispatcherFile : public LogDispatcher
{
public:
    /// Deletes any file at the path, creates the missing folders and creates the file. When
    /// that fails the sink stays usable and writes nothing.
    explicit LogDispatcherFile(const std::string& path);
    explicit LogDispatcherFile(const std::wstring& path);
    ~LogDispatcherFile() override;

    /// Writes the whole line under the sink's lock and hands it to the system at once (no
    /// user-space buffering is left behind, and no fsync per line).
    void dispatch(const Loggable& line) override;
    void flush() override;

    const std::string& path() const { return FPath; }
    /// False when the file could not be created.
    bool isOpen() const;

private:
    struct FileCloser
    {
        void operator()(std::FILE* file) const;
    };

    mutable std::recursive_mutex FMutex;
    std::string FPath;
    std::unique_ptr<std::FILE, FileCloser> FFile;
};

}  // namespace Log
