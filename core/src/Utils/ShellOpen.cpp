#include "Utils/ShellOpen.h"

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
    return Platform::spawnDetached(request) == 0;
}

bool shellOpenW(const std::wstring& file, const std::wstring& folder)
{
    return shellOpen(toUTF8(file), toUTF8(folder));
}

}  // namespace Utils
