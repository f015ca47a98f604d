// The work-file writer: bytes from offset 0, the cut at the end, deletion on abort and
// destruction, and the wait for space when the scratch file system is full.

#include "ScanJobSupport.h"

#include "Files/File.h"
#include "QMApp/FileWriter.h"

#include <gtest/gtest.h>

namespace
{

using namespace KxScanJobTest;

// Creates the file on disk and hands its ownership to the caller. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::unique_ptr<Files::File> reservedFile(const fs::path& path, uint64_t size)
{
    auto file = std::make_unique<Files::File>(path.string());
    EXPECT_TRUE(file->createPrivate());
    EXPECT_TRUE(file->setSize(size));  // leaves the position at the end, as reserving may
    return file;
}

class FileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFolder = KxTest::workDir() / "file-writer";
        fs::create_directories(FFolder);
        // Naming the file after the running test keeps the tests apart, and the removal below
        // clears what an earlier run may have left.
        FPath = FFolder / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove(FPath);
    }
    fs::path FFolder, FPath;
};

TEST_F(FileWriterTest, WritesFromTheStartAndCutsToWhatWasWritten)
{
    QMApp::FileWriter writer(reservedFile(FPath, 1000));
    // This is the reserved size, not the number of bytes written so far.
    EXPECT_EQ(writer.getSize(), 1000u);
    EXPECT_TRUE(writer.write(reinterpret_cast<const uint8_t*>("abc"), 3));
    EXPECT_TRUE(writer.write(reinterpret_cast<const uint8_t*>("de"), 2));
    writer.finish();
    EXPECT_TRUE(writer.holdsFile());
    std::unique_ptr<Files::File> file = writer.takeFile();
    ASSERT_TRUE(file);
    EXPECT_FALSE(writer.holdsFile());
    file->close();
    // Writing from the old position would put 1000 bytes before "abcde", and without the cut 995
    // reserved bytes would follow it.
    EXPECT_EQ(readAll(FPath), "abcde");
}

TEST_F(FileWriterTest, AbortAndDestructionDeleteTheWorkFileTakingItOutKeepsIt)
{
    {
        QMApp::FileWriter writer(reservedFile(FPath, 10));
        writer.abort();
        // The file is gone while the writer still exists, so abort() does not leave the deletion
        // to the destructor. Later writes fail, but the name stays available.
        EXPECT_FALSE(fs::exists(FPath));
        EXPECT_FALSE(writer.write(reinterpret_cast<const uint8_t*>("x"), 1));
        EXPECT_EQ(writer.getFileName(), FPath.string());
    }
    {
        QMApp::FileWriter writer(reservedFile(FPath, 10));
    }
    EXPECT_FALSE(fs::exists(FPath));
    // Declared outside the block so that the file object outlives the writer; taking it out is
    // what stops the writer's destructor from deleting the file.
    std::unique_ptr<Files::File> kept;
    {
        QMApp::FileWriter writer(reservedFile(FPath, 10));
        kept = writer.takeFile();
    }
    EXPECT_TRUE(fs::exists(FPath));
}

TEST_F(FileWriterTest, AFullFileSystemWaitsAndTheSameBytesAreWrittenAgain)
{
    // Declared before the writers, so it is destroyed after them and their files can still be
    // deleted.
    SmallFileSystem small("fw-small", 1 << 20);
    KX_REQUIRE_SMALL_FS(small);
    const fs::path filler = small.path() / "filler";
    small.fill(filler, 64 << 10);
    const std::string bytes = pattern(300 << 10, 7);

    int waits = 0;
    const fs::path path = small.path() / "work";
    // Nothing is reserved, so the lack of space shows up in write() and not in setSize(). The
    // callback is asked then: true tries again, false gives up and makes write() return false.
    QMApp::FileWriter writer(reservedFile(path, 0), [&] {
        ++waits;
        fs::remove(filler);  // the user made room, then answered Yes
        return true;
    });
    ASSERT_TRUE(writer.write(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    writer.finish();
    // The file must be taken out before it is read back, or the writer would delete it on
    // destruction.
    writer.takeFile()->close();
    EXPECT_EQ(waits, 1);
    // A retry that appended after a partly written attempt would repeat bytes and fail here.
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 300 KiB strings.
    EXPECT_TRUE(readAll(path) == bytes);

    // No: the file is given up.
    small.fill(filler, 16 << 10);
    QMApp::FileWriter refused(reservedFile(small.path() / "refused", 0), [] { return false; });
    EXPECT_FALSE(refused.write(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
}

}  // namespace
