#include "Log/LogDispatcherFile.h"

#include "Log/Loggable.h"
#include "Utils/UnicodeConversion.h"

#include <filesystem>
#include <system_error>

namespace Log
{

void LogDispatcherFile::FileCloser::operator()(std::FILE* file) const
{
    std::fclose(file);
}

LogDispatcherFile::LogDispatcherFile(const std::string& path) : FPath(path)
{
    std::error_code ignored;
    const std::filesystem::path target(path);
    std::filesystem::remove(target, ignored);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ignored);
    // "e": close-on-exec, so child processes do not inherit the log.
    FFile.reset(std::fopen(path.c_str(), "we"));
}

LogDispatcherFile::LogDispatcherFile(const std::wstring& path) : LogDispatcherFile(Utils::wideToUTF8(path))
{
}

LogDispatcherFile::~LogDispatcherFile() = default;

bool LogDispatcherFile::isOpen() const
{
    std::lock_guard lock(FMutex);
    return FFile != nullptr;
}

void LogDispatcherFile::dispatch(const Loggable& line)
{
    std::lock_guard lock(FMutex);
    if (!FFile)
        return;
    std::string text = line.format(true);
    text += '\n';
    // A short write is not retried line by line: the next line follows whatever got written.
    std::fwrite(text.data(), 1, text.size(), FFile.get());
    std::fflush(FFile.get());
}

void LogDispatcherFile::flush()
{
    std::lock_guard lock(FMutex);
    if (FFile)
        std::fflush(FFile.get());
}

}  // namespace Log
