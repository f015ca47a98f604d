#pragma once
// The debug log file sink: every line with its context, ending in one line feed, UTF-8 without
// signature. Each new sink starts a new file.

#include "Log/LogDispatcher.h"

#include <memory>
#include <mutex>
#include <string>

namespace Files
{
class File;
}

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

    /// Writes the whole line under the sink's lock, straight to the system (readable by
    /// others at once; no fsync per line).
    void dispatch(const Loggable& line) override;
    /// Writes the file through to the device.
    void flush() override;

    const std::string& path() const { return FPath; }
    /// False when the file could not be created.
    bool isOpen() const;

private:
    mutable std::recursive_mutex FMutex;
    std::string FPath;
    std::shared_ptr<Files::File> FFile;
};

}  // namespace Log
