// Folder locks that tell processes sharing a folder whether another one still uses it. A lock
// belongs to an open folder, so two descriptors of one process stand for two processes here.

#include "Platform/DirectoryLock.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// Removes what an earlier run left, so the returned folder exists and is empty. Each test passes
// its own name and so never shares a folder with another.
fs::path freshFolder(const std::string& name)
{
    const fs::path folder = KxTest::workDir() / "directory-lock" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

}  // namespace

TEST(DirectoryLock, SharedLocksGoTogetherAndKeepAnExclusiveOneOutUntilTheLastEnds)
{
    const std::string folder = freshFolder("shared").string();
    Platform::FileDescriptor first;
    Platform::FileDescriptor second;
    ASSERT_EQ(Platform::lockDirectoryShared(folder, first), 0);
    ASSERT_EQ(Platform::lockDirectoryShared(folder, second), 0);
    Platform::FileDescriptor clearing;
    // The attempt doesn't wait: it reports EWOULDBLOCK at once and leaves the caller's descriptor
    // closed, so an open descriptor means a held lock.
    EXPECT_EQ(Platform::tryLockDirectoryExclusive(folder, clearing), EWOULDBLOCK);
    EXPECT_FALSE(clearing.isOpen());
    // Closing the descriptor is what gives up the lock. One of the two shared locks remains, and
    // that is enough to refuse the exclusive one.
    first.reset();
    EXPECT_EQ(Platform::tryLockDirectoryExclusive(folder, clearing), EWOULDBLOCK);
    second.reset();
    ASSERT_EQ(Platform::tryLockDirectoryExclusive(folder, clearing), 0);
    Platform::FileDescriptor other;
    EXPECT_EQ(Platform::tryLockDirectoryExclusive(folder, other), EWOULDBLOCK);
}

TEST(DirectoryLock, OnlyAFolderItselfIsLockedNeverThroughALink)
{
    const fs::path base = freshFolder("kinds");
    fs::create_directory(base / "real");
    fs::create_directory_symlink(base / "real", base / "link");
    std::ofstream(base / "file") << "x";
    const struct
    {
        const char* FName;
        int FError;
    } cases[] = {{"link", ELOOP}, {"file", ENOTDIR}, {"missing", ENOENT}};
    for (const auto& c : cases) {
        Platform::FileDescriptor lock;
        const int error = Platform::lockDirectoryShared((base / c.FName).string(), lock);
        // A link to a folder answers ENOTDIR on some kernels: refused either way.
        EXPECT_TRUE(error == c.FError || (c.FError == ELOOP && error == ENOTDIR)) << c.FName << ": " << error;
        EXPECT_FALSE(lock.isOpen()) << c.FName;
    }
}

// The lock stays with the folder that was opened, not with its path. A process that waited for a
// lock therefore has to compare the two before it relies on the path.
TEST(DirectoryLock, ALockNoLongerNamesAFolderThatWasRemovedAndMadeAgain)
{
    const fs::path folder = freshFolder("replaced") / "scratch";
    fs::create_directory(folder);
    Platform::FileDescriptor lock;
    ASSERT_EQ(Platform::lockDirectoryShared(folder.string(), lock), 0);
    EXPECT_TRUE(Platform::isLockedDirectory(lock, folder.string()));
    fs::remove(folder);
    EXPECT_FALSE(Platform::isLockedDirectory(lock, folder.string()));
    // The path exists again but names a new folder. The open descriptor keeps the old one's inode
    // in use, so the new folder can't be mistaken for it by number.
    fs::create_directory(folder);
    EXPECT_FALSE(Platform::isLockedDirectory(lock, folder.string()));
    // A closed descriptor matches no folder, even one that exists.
    EXPECT_FALSE(Platform::isLockedDirectory(Platform::FileDescriptor(), folder.string()));
}
