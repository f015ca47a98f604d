/*
 * Checks how a process started through sudo or pkexec learns which user it works for, and that
 * what it creates as root ends up owned by that user. The delegated user is one process-wide
 * setting, so the fixture saves it and clears the three variables before a test and puts it back
 * afterwards; each test then sets the state it needs itself. Tests that depend on root rights skip
 * themselves for other users.
 */
#include "Platform/DelegatedUser.h"

#include "KxTest/ScopedEnv.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using KxEnvTest::ScopedEnv;
using Platform::DelegatedUser;

namespace
{

constexpr uint32_t kNobody = 65534;

/// Leaves no environment variable of the two programs behind, and restores the setting.
class DelegatedUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSaved = Platform::delegatedUser();
        for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID"}) {
            // The guard comes before unsetenv because it writes the variable itself. An empty
            // variable still counts as set, so only the unsetenv makes it absent.
            FCleared.emplace_back(std::make_unique<ScopedEnv>(name, ""));
            ::unsetenv(name);
        }
    }
    void TearDown() override { Platform::setDelegatedUser(FSaved); }

    std::optional<DelegatedUser> FSaved;
    std::vector<std::unique_ptr<ScopedEnv>> FCleared;
};

// Reads the owner of the entry itself, not of a link's target. A path that can't be read gives the
// highest uid, which equals neither 0 nor kNobody, so a missing folder can't pass as owned by
// root.
uid_t ownerOf(const std::filesystem::path& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

TEST_F(DelegatedUserTest, IsDecidedFromTheVariablesOfSudoAndPkexecWhenRunningAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the variables count only for a root process";
    const struct passwd* nobody = ::getpwuid(kNobody);
    struct Case
    {
        const char* FPkexec;
        const char* FSudo;
        const char* FSudoGroup;
        std::optional<uint32_t> FUser;
        std::optional<uint32_t> FGroup;
    };
    // A system without an account entry for 65534 is allowed: the group is then expected to be
    // kKeepGroup and the home folder empty.
    const uint32_t nobodyGroup = nobody ? nobody->pw_gid : DelegatedUser::kKeepGroup;
    // A nullptr leaves the variable unset, while "" sets it to nothing; neither gives a user. Nor
    // does 0, which is root itself, nor text that isn't wholly a number, nor 99999999999, which is
    // above the 32-bit limit of 4294967295.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
        {nullptr, "65534", "100", kNobody, 100u},
        {nullptr, "65534", nullptr, kNobody, nobodyGroup},
        {"65534", nullptr, "100", kNobody, nobodyGroup},  // SUDO_GID is sudo's alone
        {"65534", "1", nullptr, kNobody, nobodyGroup},    // pkexec is the later hop
        {nullptr, "0", nullptr, std::nullopt, std::nullopt},
        {nullptr, "-1", nullptr, std::nullopt, std::nullopt},
        {nullptr, "12ab", nullptr, std::nullopt, std::nullopt},
        {nullptr, "99999999999", nullptr, std::nullopt, std::nullopt},
        {nullptr, "", nullptr, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.FPkexec ? c.FPkexec : "-") + " " + (c.FSudo ? c.FSudo : "-"));
        // Declared inside the loop so that the guards end with their case and the next one doesn't
        // inherit its variables.
        std::optional<ScopedEnv> pkexec, sudo, sudoGroup;
        if (c.FPkexec)
            pkexec.emplace("PKEXEC_UID", c.FPkexec);
        if (c.FSudo)
            sudo.emplace("SUDO_UID", c.FSudo);
        if (c.FSudoGroup)
            sudoGroup.emplace("SUDO_GID", c.FSudoGroup);
        const std::optional<DelegatedUser> user = Platform::delegatedUserFromEnvironment();
        // Must be an ASSERT: the checks below dereference the expected values, which are empty
        // when no user is expected.
        ASSERT_EQ(user.has_value(), c.FUser.has_value());
        if (user) {
            EXPECT_EQ(user->FUserId, *c.FUser);
            EXPECT_EQ(user->FGroupId, *c.FGroup);
            EXPECT_EQ(user->FHomeDirectory, nobody ? nobody->pw_dir : "");
        }
    }
}

TEST_F(DelegatedUserTest, FilesAndCreatedFoldersAreGivenToTheUserExistingFoldersAreNot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change owners";
    const std::filesystem::path top = KxTest::workDir() / "delegated";
    std::filesystem::remove_all(top);
    std::filesystem::create_directories(top / "existing");

    Platform::setDelegatedUser(DelegatedUser{kNobody, kNobody, ""});
    // Root made "existing" beforehand, so just the two missing levels, "new" and "deeper", change
    // hands.
    ASSERT_EQ(Platform::makeUserDirectories((top / "existing/new/deeper").string()), 0);
    EXPECT_EQ(ownerOf(top / "existing"), 0u);
    EXPECT_EQ(ownerOf(top / "existing/new"), kNobody);
    EXPECT_EQ(ownerOf(top / "existing/new/deeper"), kNobody);
    // With every level present and a trailing slash the call still succeeds, so callers needn't
    // check for the folder first.
    EXPECT_EQ(Platform::makeUserDirectories((top / "existing/new/deeper/").string()), 0);

    const std::string file = (top / "file").string();
    const int descriptor = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(Platform::giveToDelegatedUser(descriptor), 0);
    ::close(descriptor);
    EXPECT_EQ(ownerOf(file), kNobody);

    Platform::setDelegatedUser(std::nullopt);
    ASSERT_EQ(Platform::makeUserDirectories((top / "mine").string()), 0);
    EXPECT_EQ(ownerOf(top / "mine"), 0u);
    std::filesystem::remove_all(top);
}

TEST_F(DelegatedUserTest, FolderCreationStopsAtAFileInTheWay)
{
    const std::filesystem::path top = KxTest::workDir() / "delegated-blocked";
    std::filesystem::remove_all(top);
    std::filesystem::create_directories(top);
    { std::ofstream(top / "file") << "x"; }
    // The error number is the return value itself. A file in the middle of the path and a file at
    // its end both give ENOTDIR.
    EXPECT_EQ(Platform::makeUserDirectories((top / "file/sub").string()), ENOTDIR);
    EXPECT_EQ(Platform::makeUserDirectories((top / "file").string()), ENOTDIR);
    EXPECT_FALSE(std::filesystem::exists(top / "file/sub"));
    std::filesystem::remove_all(top);
}

TEST_F(DelegatedUserTest, TheHomeFolderIsTheDelegatedUsersBeforeHome)
{
    ScopedEnv home("HOME", "/home/somebody");
    Platform::setDelegatedUser(std::nullopt);
    EXPECT_EQ(Platform::userHomeDirectory(), "/home/somebody");
    Platform::setDelegatedUser(DelegatedUser{kNobody, kNobody, "/srv/nobody"});
    EXPECT_EQ(Platform::userHomeDirectory(), "/srv/nobody");
    // An empty home folder counts as unknown and falls back to HOME, though a user is still set.
    Platform::setDelegatedUser(DelegatedUser{kNobody, kNobody, ""});
    EXPECT_EQ(Platform::userHomeDirectory(), "/home/somebody");
}

}  // namespace
