#pragma once
// The user a root process works for. Started through sudo or pkexec, the program runs as root,
// yet what it creates in that user's home (user values, the debug log, saved files, backups)
// must belong to the user: nothing root-owned may be left there. The setting is decided once
// from the environment and read by every step that creates such files; they hand each new
// file or folder to giveToDelegatedUser right after creating it, before it gets its name or
// content, so it never stays root-owned.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform
{

struct DelegatedUser
{
    /// The group of a user without a password entry and without SUDO_GID: fchown then
    /// leaves the group as it is.
    static constexpr uint32_t kKeepGroup = ~uint32_t(0);

    uint32_t FUserId = 0;
    uint32_t FGroupId = kKeepGroup;
    /// From the password database; empty when the user has no entry there.
    std::string FHomeDirectory;
};

/// The user named by PKEXEC_UID (pkexec, looked at first) or SUDO_UID (sudo), when the
/// effective user is root and the variable holds a decimal user id other than 0; nothing
/// otherwise. The group is SUDO_GID for sudo when it holds a decimal id, else the user's
/// primary group from the password database.
[[nodiscard]] std::optional<DelegatedUser> delegatedUserFromEnvironment();

/// The process-wide setting: decided by delegatedUserFromEnvironment at the first call,
/// unless setDelegatedUser came first. Any thread may ask.
[[nodiscard]] std::optional<DelegatedUser> delegatedUser();
/// Replaces the setting (start-up, tests).
void setDelegatedUser(std::optional<DelegatedUser> user);

/// Gives an open file or folder to the delegated user (fchown). 0 when done or when there is
/// no delegated user, else the errno value.
[[nodiscard]] int giveToDelegatedUser(int descriptor);

/// Creates every missing folder along the path (permissions 0777 less the umask) and gives
/// each folder it creates to the delegated user; folders that existed keep their owner. 0
/// when the whole path is a folder afterwards, else the errno value of the failed step. The
/// folders it made are appended to created (outermost first) when it is given.
[[nodiscard]] int makeUserDirectories(const std::string& path, std::vector<std::string>* created = nullptr);

/// Deletes a file (or a symbolic link, never its target) that belongs to this process's user or
/// to the delegated user; an entry of another owner, or a folder, stays. 0 when it was deleted or
/// was not there, EPERM for another owner's entry, EISDIR for a folder, else the errno value.
[[nodiscard]] int removeOwnFile(const std::string& path);

/// The home folder of the user the program works for: the delegated user's home when there
/// is one, else $HOME when it is an absolute path, else the password entry of the real user
/// id; empty when none is known.
[[nodiscard]] std::string userHomeDirectory();

}  // namespace Platform
