/*
 * Looks up a user's folder, such as the one for documents, in the user-dirs.dirs file of the
 * configuration folder. Each matching assignment is unquoted, a leading $HOME is expanded, and the
 * result is trimmed of trailing slashes. An empty string means that no usable folder is
 * configured. documentsDirectory additionally requires makeUserDirectories to succeed on the
 * folder.
 */
#include "Platform/UserDirectories.h"

#include "Platform/DelegatedUser.h"
#include "Platform/SmallFile.h"

#include <cstdlib>
#include <sstream>

namespace Platform
{

namespace
{

std::string userConfigFolder(const std::string& home)
{
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored and the default below the home folder is used.
    if (configured != nullptr && configured[0] == '/')
        return configured;
    return home.empty() ? std::string() : home + "/.config";
}

/// The text between the quotes of `"..."`, with the shell escapes \" \\ \$ \` undone.
bool unquote(const std::string& text, std::string& out)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    out.clear();
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        // The bound keeps an escape from consuming the closing quote.
        if (text[i] == '\\' && i + 2 < text.size())
            ++i;
        out.push_back(text[i]);
    }
    return true;
}

}  // namespace

std::string xdgUserDirectory(const std::string& name)
{
    const std::string home = userHomeDirectory();
    const std::string folder = userConfigFolder(home);
    if (folder.empty() || name.empty())
        return {};
    std::string content;
    if (readSmallFile(folder + "/user-dirs.dirs", 65536, content) != ErrorCodes::resOK)
        return {};
    // With the '=' in the key, "DOCUMENTS" matches only lines starting with XDG_DOCUMENTS_DIR=.
    const std::string key = "XDG_" + name + "_DIR=";
    std::istringstream lines(content);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value;
        if (!unquote(line.substr(start + key.size()), value))
            continue;
        // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs". "$HOMEWARD" fails the boundary
        // test and, not being absolute, is skipped.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            value = home + value.substr(5);
        else if (value.empty() || value.front() != '/')
            continue;
        result = value;  // the last entry of a name wins, as the desktop reads the file
    }
    // Stopping at one character keeps the root folder "/" intact.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    std::string homeBare = home;
    while (homeBare.size() > 1 && homeBare.back() == '/')
        homeBare.pop_back();
    // An entry that points at the home folder itself counts as not configured. Both sides are
    // trimmed first, so "$HOME/" is recognised too.
    if (result == homeBare)
        return {};
    return result;
}

std::string documentsDirectory()
{
    const std::string folder = xdgUserDirectory("DOCUMENTS");
    if (folder.empty() || makeUserDirectories(folder) != 0)
        return {};
    return folder;
}

}  // namespace Platform
