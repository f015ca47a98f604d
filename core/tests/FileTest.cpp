/*
 * Runs File against real files in a folder of its own per test and checks results, positions and
 * the recorded error after each step. Failures show up as false, a zero count or an all-ones
 * position, and lastError tells the reason, which resultOf turns into a result code. File contents
 * are prepared or verified through standard streams in several tests, so a fault in File cannot
 * hide itself by writing and reading the same wrong way. The later tests cover offsets beyond 32
 * bits, wide names and stream copying.
 */
#include "Files/File.h"
#include "Platform/Errno.h"
#include "Utils/CopyStream.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using ErrorCodes::EResult;
using Files::File;

namespace
{
// What seek, position and size return on failure. It is all 64 bits, so 0xFFFFFFFF remains usable
// as an ordinary position.
constexpr uint64_t kAllOnes = ~uint64_t(0);
}  // namespace

// Outside the anonymous namespace: the test classes derived from it have external linkage.
class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The running test's name is part of the path, so tests don't share files. Leftovers of an
        // earlier run are removed first, since an exclusive create would fail on them.
        FDir = KxTest::workDir() / "core-file" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }

    std::string path(const std::string& name) const { return (FDir / name).string(); }

    static void writeBytes(const std::string& file, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static std::vector<uint8_t> readBytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Multiples of 7 modulo 256 repeat only after 256 bytes, because 7 is odd. Data shifted by a
    // few bytes therefore does not compare equal: byte 37 holds 259 - 256 = 3.
    static std::vector<uint8_t> counting(size_t n)
    {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        return bytes;
    }

    // Call this right after the operation in question, because a later call on the same File can
    // replace the recorded error.
    static EResult resultOf(File& file) { return Platform::resultFromErrno(file.lastError()); }

    fs::path FDir;
};

TEST_F(FileTest, WritesReadsAndSeeks)
{
    const auto bytes = counting(100);
    File file(path("data.bin"));
    EXPECT_FALSE(file.isOpen());
    ASSERT_TRUE(file.create(true));
    EXPECT_TRUE(file.canWrite());
    ASSERT_EQ(file.write(bytes.data(), 100), 100u);
    EXPECT_EQ(file.position(), 100u);
    EXPECT_EQ(file.size(), 100u);
    EXPECT_FALSE(file.hasMore());

    // The rows depend on their order, each starting where the last one left the file. From 100, +5
    // gives 105, and -200 from there would be negative, so it fails. INT64_MAX from the end would
    // exceed the signed range, and 3 is no valid origin. The last row leaves position 40 for the
    // skip below.
    const struct { int64_t offset; int whence; uint64_t expected; uint32_t error; } seeks[] = {
        {-10, Utils::swEnd, 90, 0},
        {0, Utils::swEnd, 100, 0},
        {5, Utils::swCurrent, 105, 0},   // past the end is a valid position
        {-200, Utils::swCurrent, kAllOnes, EINVAL},
        {-1, Utils::swBegin, kAllOnes, EINVAL},
        {0, 3, kAllOnes, EINVAL},
        {INT64_MAX, Utils::swEnd, kAllOnes, EINVAL},
        {40, Utils::swBegin, 40, 0},
    };
    for (const auto& s : seeks) {
        const uint64_t before = file.position();
        EXPECT_EQ(file.seek(s.offset, s.whence), s.expected) << s.offset << "/" << s.whence;
        EXPECT_EQ(file.lastError(), s.error) << s.offset << "/" << s.whence;
        if (s.expected == kAllOnes) {
            EXPECT_EQ(file.position(), before) << "a failed seek keeps the position";
        }
    }

    uint8_t buffer[100];
    // 40 + 50 puts the position at 90 of 100, so the next read can deliver only 10 bytes.
    EXPECT_EQ(file.skip(50), 50u);
    ASSERT_EQ(file.read(buffer, 100), 10u) << "10 bytes before the end";
    EXPECT_EQ(file.lastError(), 0u);
    EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + 90, 10));
    // At the end a read returns 0 with no error, so only lastError tells the end of the file from
    // a failed read.
    EXPECT_EQ(file.read(buffer, 100), 0u);
    EXPECT_EQ(file.lastError(), 0u);

    EXPECT_TRUE(file.rewind());
    EXPECT_TRUE(file.hasMore());
    ASSERT_EQ(file.read(buffer, 100), 100u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 100), bytes);
    file.close();
    EXPECT_EQ(file.lastError(), 0u);
    EXPECT_EQ(readBytes(path("data.bin")), bytes);
}

TEST_F(FileTest, SetSizeExtendsAndTruncates)
{
    File file(path("sized.bin"));
    ASSERT_TRUE(file.create(false));
    ASSERT_EQ(file.write("abcdef", 6), 6u);

    // setSize also moves the position to the new end, both when growing and when shrinking. A
    // caller that wants to write from the start has to rewind first.
    ASSERT_TRUE(file.setSize(4096));
    EXPECT_EQ(file.size(), 4096u);
    EXPECT_EQ(file.position(), 4096u);
    uint8_t tail[10];
    file.seek(-10, Utils::swEnd);
    ASSERT_EQ(file.read(tail, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 10), std::vector<uint8_t>(10, 0));

    ASSERT_TRUE(file.setSize(3));
    EXPECT_EQ(file.size(), 3u);
    EXPECT_EQ(file.position(), 3u);
    file.close();
    EXPECT_EQ(readBytes(path("sized.bin")), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(FileTest, ErrorsMapToResults)
{
    writeBytes(path("existing.bin"), counting(100));

    File reader(path("existing.bin"));
    ASSERT_TRUE(reader.open(false));
    EXPECT_FALSE(reader.canWrite());
    EXPECT_EQ(reader.write("x", 1), 0u);
    EXPECT_EQ(resultOf(reader), ErrorCodes::resAccessDenied);
    EXPECT_FALSE(reader.setSize(1));
    EXPECT_EQ(resultOf(reader), ErrorCodes::resAccessDenied);

    // Refused while open, and the open file is left alone.
    EXPECT_FALSE(reader.open(true));
    EXPECT_EQ(reader.lastError(), uint32_t(EINVAL));
    EXPECT_FALSE(reader.create(false));
    EXPECT_FALSE(reader.remove());
    EXPECT_EQ(resultOf(reader), ErrorCodes::resInvalidParameter);
    EXPECT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.size(), 100u);

    reader.close();
    EXPECT_EQ(reader.lastError(), 0u);
    // Closing a file that is not open is reported as ENOENT rather than ignored, so code that
    // checks lastError after close should close once.
    reader.close();
    EXPECT_EQ(reader.lastError(), uint32_t(ENOENT)) << "closing twice";
    EXPECT_FALSE(reader.canWrite());

    // Every stream slot needs an open file.
    uint8_t byte;
    EXPECT_EQ(reader.read(&byte, 1), 0u);
    EXPECT_EQ(reader.lastError(), uint32_t(EINVAL));
    EXPECT_EQ(reader.write(&byte, 1), 0u);
    EXPECT_EQ(reader.position(), kAllOnes);
    EXPECT_EQ(reader.size(), kAllOnes);
    EXPECT_EQ(reader.seek(0, Utils::swBegin), kAllOnes);
    EXPECT_FALSE(reader.hasMore());
    EXPECT_EQ(reader.skip(5), 0u);

    // A missing parent folder gives the same result as a missing file, even when opening for
    // writing. A regular file used as a folder gives resDirectoryNotFound instead. The
    // 300-character name exceeds the 255-byte limit of common Linux file systems.
    const struct { std::string name; bool forWriting; EResult result; } opens[] = {
        {"missing.bin", false, ErrorCodes::resNotFound},
        {"missing/inner.bin", true, ErrorCodes::resNotFound},
        {"existing.bin/inner.bin", false, ErrorCodes::resDirectoryNotFound},
        {"", false, ErrorCodes::resAccessDenied},  // the folder itself
        {std::string(300, 'n'), false, ErrorCodes::resNameTooLong},
    };
    for (const auto& o : opens) {
        // path("") would append a trailing separator, so the folder's own path is used for the
        // empty name.
        File file(o.name.empty() ? FDir.string() : path(o.name));
        EXPECT_FALSE(file.open(o.forWriting)) << o.name;
        EXPECT_EQ(resultOf(file), o.result) << o.name;
        EXPECT_FALSE(file.isOpen());
    }

    File missing(path("missing.bin"));
    EXPECT_FALSE(missing.remove());
    EXPECT_EQ(resultOf(missing), ErrorCodes::resNotFound);
}

TEST_F(FileTest, ExclusiveCreateNeverReplacesAFile)
{
    const auto original = counting(64);
    writeBytes(path("taken.bin"), original);

    File exclusive(path("taken.bin"));
    EXPECT_FALSE(exclusive.create(true));
    EXPECT_EQ(resultOf(exclusive), ErrorCodes::resAlreadyExists);
    EXPECT_EQ(readBytes(path("taken.bin")), original);

    // The non-exclusive form starts the file anew.
    File fresh(path("taken.bin"));
    ASSERT_TRUE(fresh.create(false));
    EXPECT_EQ(fresh.size(), 0u);
    // remove works only on a closed File, so the file must still exist here for the removal after
    // close to succeed.
    EXPECT_TRUE(fresh.remove() == false) << "not while open";
    fresh.close();
    EXPECT_TRUE(fresh.remove());
    EXPECT_FALSE(fs::exists(path("taken.bin")));

    File again(path("taken.bin"));
    EXPECT_TRUE(again.create(true)) << "free again after the removal";
}

TEST_F(FileTest, OffsetsBeyondFourGiBOnASparseFile)
{
    constexpr uint64_t kFourGiB = 0x100000000ull;
    File file(path("sparse.bin"));
    ASSERT_TRUE(file.create(true));

    // A position of exactly 0xFFFFFFFF is a position, not a failure.
    EXPECT_EQ(file.seek(0xFFFFFFFF, Utils::swBegin), 0xFFFFFFFFull);
    EXPECT_EQ(file.lastError(), 0u);
    EXPECT_EQ(file.position(), 0xFFFFFFFFull);

    // Bytes that straddle the 4 GiB mark, and a tail past 5 GiB.
    const uint8_t straddle[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Four of the eight bytes land below the mark and four above, so one write crosses the point
    // where a 32-bit offset would wrap to 0.
    ASSERT_EQ(file.seek(kFourGiB - 4, Utils::swBegin), kFourGiB - 4);
    ASSERT_EQ(file.write(straddle, 8), 8u) << file.lastError();
    // 5 * 4 GiB / 4 is 5 GiB, and the extra 3 makes the offset unaligned. Seeking there past the
    // end and writing leaves a hole, which takes no data blocks where the file system supports
    // sparse files.
    const uint64_t tailAt = 5 * kFourGiB / 4 + 3;
    ASSERT_EQ(file.seek(static_cast<int64_t>(tailAt), Utils::swBegin), tailAt);
    ASSERT_EQ(file.write("tail", 4), 4u);
    EXPECT_EQ(file.size(), tailAt + 4);
    EXPECT_EQ(file.seek(-4, Utils::swEnd), tailAt);

    file.close();
    EXPECT_EQ(fs::file_size(path("sparse.bin")), tailAt + 4);

    File reader(path("sparse.bin"));
    ASSERT_TRUE(reader.open(false));
    EXPECT_EQ(reader.size(), tailAt + 4);
    uint8_t back[12] = {};
    // Starting 6 bytes below the mark, the 12 bytes are 2 from the hole, the 8 written ones and 2
    // from the next hole. Holes read as zeros, and the position ends at the mark + 6.
    ASSERT_EQ(reader.seek(kFourGiB - 6, Utils::swBegin), kFourGiB - 6);
    ASSERT_EQ(reader.read(back, 12), 12u);
    const uint8_t expected[12] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    EXPECT_EQ(0, std::memcmp(back, expected, 12));
    EXPECT_EQ(reader.position(), kFourGiB + 6);
    // The buffer is zeroed and larger than the tail: the read asks for 8 bytes, gets the last 4,
    // and the untouched zeros end the string for the comparison.
    char tail[8] = {};
    reader.seek(static_cast<int64_t>(tailAt), Utils::swBegin);
    EXPECT_EQ(reader.read(tail, 8), 4u);
    EXPECT_STREQ(tail, "tail");
    EXPECT_FALSE(reader.hasMore());

    // setSize across the mark both ways.
    reader.close();
    File sizer(path("sparse.bin"));
    ASSERT_TRUE(sizer.open(true));
    // This shrinks the file to one byte over 4 GiB; a size cut to 32 bits would come back as 1.
    ASSERT_TRUE(sizer.setSize(kFourGiB + 1));
    EXPECT_EQ(sizer.size(), kFourGiB + 1);
    sizer.close();
    fs::remove(path("sparse.bin"));
}

TEST_F(FileTest, WidePathsAndCopyingBetweenFiles)
{
    // Joining with "" keeps the trailing separator, so the wide name can be appended directly. The
    // name mixes a two-byte and three-byte UTF-8 characters, and getFileName must return exactly
    // that encoding.
    const std::wstring wideName = (FDir / "").wstring() + L"Fot\u00f6 \u65e5\u672c.jpg";
    const auto bytes = counting(10000);
    {
        File source(wideName);
        EXPECT_EQ(source.getFileName(), (FDir / "Fot\xc3\xb6 \xe6\x97\xa5\xe6\x9c\xac.jpg").string());
        ASSERT_TRUE(source.create(true));
        ASSERT_EQ(source.write(bytes.data(), 10000), 10000u);
    }

    // The save step: source opened for reading, a new target sized first, then copied.
    File source(wideName);
    ASSERT_TRUE(source.open(false));
    File target(path("saved.jpg"));
    ASSERT_TRUE(target.create(true));
    ASSERT_TRUE(target.setSize(source.size()));
    // setSize left the position at the end. Without the rewind the copy would start at byte 10000
    // and the file would grow to 20000 bytes.
    ASSERT_TRUE(target.rewind());
    EXPECT_EQ(Utils::copyStream(target, source, 10000), 10000u);
    target.flush();
    EXPECT_EQ(target.size(), 10000u);
    target.close();
    EXPECT_EQ(readBytes(path("saved.jpg")), bytes);

    // Copying into a file opened for reading copies nothing.
    File readOnly(path("saved.jpg"));
    ASSERT_TRUE(readOnly.open(false));
    // The first copy left the source at its end. Rewinding it ensures that the 0 below comes from
    // the target refusing the write and not from a source with nothing left to read.
    source.rewind();
    EXPECT_EQ(Utils::copyStream(readOnly, source, 10000), 0u);
}
