/*
 * Finds out for which user a root process is working and hands the files it makes to that user.
 * The answer comes from the variables that pkexec or sudo leave behind; it is worked out at the
 * first call of delegatedUser and then kept under a mutex, unless setDelegatedUser has set it
 * before. The functions for ownership, folders, removal and the home folder all ask that one
 * setting. Those that return an int give 0 or an errno value.
 */
#include "Platform/DelegatedUser.h"

#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform
{
namespace
{

/// A decimal id of the whole variable, within 32 bits; nothing for anything else.
std::optional<uint32_t> idFromVariable(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    const char* end = text + std::char_traits<char>::length(text);
    uint32_t id = 0;
    const auto [stop, error] = std::from_chars(text, end, id);
    // "1000" is accepted; "1000x" stops before the end, and "-1" or "4294967296" fail to parse.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return id;
}

/// The password entry's primary group and home folder of a user id; false without an entry.
bool passwordEntry(uint32_t userId, uint32_t& groupId, std::string& home)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit, hence the starting size of 16384.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // ERANGE means that the buffer was too small. From 16384 it doubles at most six times, to
    // 1048576, and one last attempt is made at that size.
    while (::getpwuid_r(userId, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr)
        return false;
    groupId = found->pw_gid;
    // Copied, because pw_dir points into the local buffer.
    home = found->pw_dir ? found->pw_dir : "";
    return true;
}

// FDecided keeps "not looked up yet" apart from "looked up, and there is no such user"; FUser is
// empty in both cases.
struct Setting
{
    std::mutex FMutex;
    bool FDecided = false;
    std::optional<DelegatedUser> FUser;
};

Setting& setting()
{
    static Setting instance;
    return instance;
}

}  // namespace

std::optional<DelegatedUser> delegatedUserFromEnvironment()
{
    if (::geteuid() != 0)
        return std::nullopt;
    bool throughSudo = false;
    std::optional<uint32_t> userId = idFromVariable("PKEXEC_UID");
    if (!userId) {
        userId = idFromVariable("SUDO_UID");
        throughSudo = true;
    }
    // Root calling for itself has nobody to hand files to. PKEXEC_UID=0 ends here too, without a
    // look at SUDO_UID.
    if (!userId || *userId == 0)
        return std::nullopt;
    DelegatedUser user;
    user.FUserId = *userId;
    uint32_t primaryGroup = DelegatedUser::kKeepGroup;
    if (passwordEntry(*userId, primaryGroup, user.FHomeDirectory))
        user.FGroupId = primaryGroup;
    // The group sudo reports replaces the one from the password entry. After pkexec the variable
    // is ignored, as it does not belong to that call.
    if (throughSudo)
        if (const std::optional<uint32_t> groupId = idFromVariable("SUDO_GID"))
            user.FGroupId = *groupId;
    return user;
}

std::optional<DelegatedUser> delegatedUser()
{
    Setting& s = setting();
    std::lock_guard lock(s.FMutex);
    if (!s.FDecided) {
        s.FUser = delegatedUserFromEnvironment();
        s.FDecided = true;
    }
    return s.FUser;
}

void setDelegatedUser(std::optional<DelegatedUser> user)
{
    Setting& s = setting();
    std::lock_guard lock(s.FMutex);
    s.FUser = std::move(user);
    s.FDecided = true;
}

int giveToDelegatedUser(int descriptor)
{
    const std::optional<DelegatedUser> user = delegatedUser();
    if (!user)
        return 0;
    // The ids are applied through the descriptor, so a rename of the path meanwhile cannot
    // redirect the change.
    return ::fchown(descriptor, user->FUserId, user->FGroupId) == 0 ? 0 : errno;
}

int makeUserDirectories(const std::string& path, std::vector<std::string>* created)
{
    if (path.empty())
        return ENOENT;
    // Every prefix that ends before a "/", then the whole path.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        // "/a//b" yields "/a", "/a/" and "/a//b"; the one that ends in a slash names a folder
        // already handled.
        if (!folder.empty() && folder.back() != '/') {
            if (::mkdir(folder.c_str(), 0777) == 0) {
                // Recorded before the ownership steps, so the caller learns of the folder even if
                // one of them fails.
                if (created)
                    created->push_back(folder);
                // O_NOFOLLOW keeps a link that took the folder's place from passing ownership to
                // its target.
                FileDescriptor made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!made.isOpen())
                    return errno;
                if (const int error = giveToDelegatedUser(made.get()))
                    return error;
            } else if (errno != EEXIST) {
                return errno;
            } else {
                struct stat info;
                // stat follows links, so a link to a folder is accepted. Folders that already
                // exist keep their owner.
                if (::stat(folder.c_str(), &info) != 0)
                    return errno;
                if (!S_ISDIR(info.st_mode))
                    return ENOTDIR;
            }
        }
        if (end == std::string::npos)
            return 0;
    }
}

int removeOwnFile(const std::string& path)
{
    struct stat info;
    // lstat looks at a link itself, which is also what unlink removes. A missing file counts as
    // done.
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    const std::optional<DelegatedUser> user = delegatedUser();
    // For root working for user 1000, files of 0 and 1000 may go, while one of 1001 gives EPERM.
    if (info.st_uid != ::geteuid() && !(user && info.st_uid == user->FUserId))
        return EPERM;
    if (::unlink(path.c_str()) != 0)
        return errno == ENOENT ? 0 : errno;
    return 0;
}

std::string userHomeDirectory()
{
    if (const std::optional<DelegatedUser> user = delegatedUser())
        if (!user->FHomeDirectory.empty())
            return user->FHomeDirectory;
    const char* home = std::getenv("HOME");
    // An empty or relative HOME is passed over in favour of the password entry.
    if (home != nullptr && home[0] == '/')
        return home;
    uint32_t group = 0;
    std::string entryHome;
    if (passwordEntry(::getuid(), group, entryHome))
        return entryHome;
    return {};
}

}  // namespace Platform
