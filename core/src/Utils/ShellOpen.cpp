/*
 * Opens a file with the desktop's default application by starting xdg-open as a detached process;
 * the wide variant converts its arguments to UTF-8 and takes the same path.
 */
#include "Utils/ShellOpen.h"

#include "Log/Log.h"
#include "Platform/Errno.h"
#include "Platform/Process.h"
#include "Utils/UnicodeConversion.h"

namespace Utils
{

bool shellOpen(const std::string& file, const std::string& folder)
{
    if (file.empty())
        return false;
    Platform::SpawnRequest request;
    request.FProgram = "xdg-open";
    // A relative name that starts with "-" would read as an option of the opener.
    request.FArguments.push_back(file[0] == '-' ? "./" + file : file);
    request.FWorkingDirectory = folder;
    // Success means that xdg-open was started; whether it could open the file is not known here.
    const int error = Platform::spawnDetached(request);
    if (error != 0) {
        KX_LOG_GLOBAL(Log::llWarning) << "Could not start xdg-open for " << file << ": "
                                      << Platform::errnoText(error);
        return false;
    }
    return true;
}

bool shellOpenW(const std::wstring& file, const std::wstring& folder)
{
    return shellOpen(toUTF8(file), toUTF8(folder));
}

}  // namespace Utils
