#include "Log/LogDispatcherFile.h"

#include "Files/File.h"
#include "Files/Paths.h"
#include "Log/Loggable.h"
#include "Utils/UnicodeConversion.h"

namespace Log
{

LogDispatcherFile::LogDispatcherFile(const std::string& path) : FPath(path)
{
    (void)Files::deleteFile(path);
    const std::string folder = Files::directoryPart(path);
    if (!folder.empty())
        (void)Files::createDirectories(folder);
    auto file = std::make_shared<Files::File>(path);
    if (file->create(false))
        FFile = std::move(file);
}

LogDispatcherFile::LogDispatcherFile(const std::wstring& path) : LogDispatcherFile(Utils::wideToUTF8(path))
{
}

LogDispatcherFile::~LogDispatcherFile() = default;

bool LogDispatcherFile::isOpen() const
{
    std::lock_guard lock(FMutex);
    return FFile && FFile->isOpen();
}

void LogDispatcherFile::dispatch(const Loggable& line)
{
    std::lock_guard lock(FMutex);
    if (!FFile || !FFile->isOpen())
        return;
    std::string text = line.format(true);
    text += '\n';
    // A short or failed write is not repeated: the next line follows whatever got written.
    (void)FFile->write(text.data(), static_cast<uint32_t>(text.size()));
}

void LogDispatcherFile::flush()
{
    std::lock_guard lock(FMutex);
    if (FFile && FFile->isOpen())
        FFile->flush();
}

}  // namespace Log
