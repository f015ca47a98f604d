/*
 * Runs Platform::writeFileAtomically on real files and checks replacement, a failing write, a
 * failing rename and the owner of the new file. The function answers 0 or an errno value, which
 * the tests compare directly. The fixture gives a test its own empty folder, so a listing of that
 * folder shows the target as well as anything left behind. Two tests change process-wide state, a
 * resource limit with its signal action and the delegated user, and put it back before they look
 * at the files.
 */
#include "Platform/AtomicWrite.h"

#include "Platform/DelegatedUser.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A fresh folder per test, with only the files the test makes.
class AtomicWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFolder = KxTest::workDir() / ("atomic-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed before TearDown leaves its folder behind, and stale files would
        // break the exact listings made by names().
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(FFolder))
            out.push_back(entry.path().filename().string());
        // The directory iterator gives entries in no specified order, so they are sorted to
        // compare with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path FFolder;
};

TEST_F(AtomicWriteTest, ReplacesTheContentAndKeepsThePermissionBits)
{
    const fs::path target = FFolder / "values.ini";
    ASSERT_EQ(Platform::writeFileAtomically(target.string(), "first", false), 0);
    EXPECT_EQ(contentOf(target), "first");
    // The mode is set after the first write, so the second write has to take it over from the file
    // it replaces.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The length is explicit because a C string would end at the embedded null: six letters, the
    // null and the x are 8 bytes.
    ASSERT_EQ(Platform::writeFileAtomically(target.string(), std::string("second\0x", 8), false), 0);
    EXPECT_EQ(contentOf(target), std::string("second\0x", 8));
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(Platform::writeFileAtomically(target.string(), "", false), 0);
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(names(), std::vector<std::string>{"values.ini"}) << "no temporary file stays";
}

TEST_F(AtomicWriteTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    const fs::path target = FFolder / "values.ini";
    ASSERT_EQ(Platform::writeFileAtomically(target.string(), "old", false), 0);
    // A file-size limit makes the write of the new content fail half way (EFBIG).
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return EFBIG instead.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Lowering just the soft limit allows it to be raised again without privileges. Four bytes are
    // fewer than the 23 of the new content.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is restored, because the limit holds for the
    // whole process, including test output that goes to a file.
    const int error = Platform::writeFileAtomically(target.string(), "much longer new content", false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"values.ini"});
}

TEST_F(AtomicWriteTest, AFailedRenameLeavesTheOldFile)
{
    // A folder in the target's place cannot be replaced by a file.
    const fs::path target = FFolder / "taken";
    fs::create_directories(target / "inside");
    EXPECT_EQ(Platform::writeFileAtomically(target.string(), "new", false), EISDIR);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
    // The parent folder is not created on the way: a missing one is reported as ENOENT.
    EXPECT_EQ(Platform::writeFileAtomically((FFolder / "missing/file").string(), "x", false), ENOENT);
}

TEST_F(AtomicWriteTest, TheNewFileBelongsToTheDelegatedUserWhenAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change owners";
    const std::optional<Platform::DelegatedUser> saved = Platform::delegatedUser();
    Platform::setDelegatedUser(Platform::DelegatedUser{65534, 65534, ""});
    const fs::path mine = FFolder / "mine", theirs = FFolder / "theirs";
    // These are EXPECT checks because a failing ASSERT would leave the test before the delegated
    // user is restored.
    EXPECT_EQ(Platform::writeFileAtomically(theirs.string(), "x", true), 0);
    EXPECT_EQ(Platform::writeFileAtomically(mine.string(), "x", false), 0);
    Platform::setDelegatedUser(saved);
    struct stat info;
    ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    ASSERT_EQ(::stat(mine.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
}

}  // namespace
