// Backup and wipe: the copy and zero loops over fake readers and writers (chunks, unreadable
// blocks, stops, write errors), then over image-file devices of the machine's engine (windows
// against dd, refusals, the engine's busy answer).

#include "ScanJobSupport.h"

#include "QM/Quillmark.h"
#include "QMApp/BackupThread.h"
#include "QMApp/WipeThread.h"
#include "Utils/BlockReader.h"
#include "Utils/BlockWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Named: the test programs are unity builds, and other files' anonymous helpers share names.
namespace BackupWipeTest
{

using namespace KxScanJobTest;
using QMApp::BackupThread;
using QMApp::WipeThread;

// Unit of every block count in the case tables. A full chunk there is 1024 blocks, so 1024 * 512 =
// 512 KiB.
constexpr uint32_t kBlock = 512;

using Range = std::pair<uint64_t, uint32_t>;

/// Block b holds its number, then the byte b * 7 + 1.
std::string blockPattern(uint64_t block)
{
    // The fill is cut to one byte and so repeats every 256 blocks: block 1500 gives 10501, stored
    // as 5. For block 73 it comes out as 0 (73 * 7 + 1 = 512), and only the number written below
    // tells that block from a zeroed one.
    std::string bytes(kBlock, static_cast<char>(block * 7 + 1));
    // Lowest byte first: block 1500 (0x05DC) starts with DC 05, then six zero bytes.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(block >> (8 * i));
    return bytes;
}

/// What a fake reader or writer saw; it outlives them, since the job deletes its reader or
/// writer when the run ends.
struct Record
{
    // First block and block count of each call, in call order. Calls that fail are entered too, so
    // the size after an entry is the 1-based number of that call.
    std::vector<Range> FCalls;
    // Stays true when nothing is written at all, which the empty wipe case relies on.
    bool FAllZero = true;
};

// A device made up on the fly: good blocks hold blockPattern, and a call that covers a bad block
// fails as a whole. That forces the copy loop to find the bad block by itself.
class FakeReader final : public Utils::BlockReader
{
public:
    FakeReader(uint64_t blocks, std::set<uint64_t> bad, Record& record)
        : FBlocks(blocks), FBad(std::move(bad)), FRecord(record)
    {
    }
    uint64_t getBlockCount() const override { return FBlocks; }
    uint32_t getBlockSize() const override { return kBlock; }
    uint32_t getOptimalBlockCount() const override { return 64; }
    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer) override
    {
        // Entered before the range and bad-block checks, so a failed chunk read and the single
        // reads that follow it all show up.
        FRecord.FCalls.emplace_back(first, count);
        // The hook runs inside the read, before its result is known. A stop requested here
        // therefore meets a read that can still succeed, which is the moment the stop case wants.
        if (FOnRead)
            FOnRead(FRecord.FCalls.size());
        // A chunk that isn't shortened at the end of the device fails here: with 2500 blocks the
        // last read has to be 2048 + 452, not 2048 + 1024.
        if (first + count > FBlocks)
            return ErrorCodes::resOutOfBounds;
        // One bad block fails the whole call and leaves the buffer unfilled. Reading 1024 blocks
        // from 1024 with block 1500 bad gives nothing, while block 1499 read alone succeeds.
        for (uint64_t b = first; b < first + count; ++b)
            if (FBad.count(b))
                return ErrorCodes::resIOError;
        for (uint32_t i = 0; i < count; ++i)
            blockPattern(first + i).copy(static_cast<char*>(buffer) + size_t(i) * kBlock, kBlock);
        return ErrorCodes::resOK;
    }

    uint64_t FBlocks;
    std::set<uint64_t> FBad;
    // A reference, so the Record has to be declared before the job that owns this reader and
    // outlive it.
    Record& FRecord;
    // Set after the job is built, because the hook needs the job, but before it starts. It gets
    // the 1-based number of the read.
    std::function<void(size_t)> FOnRead;
};

// Keeps no data: it notes the range of each write and whether all bytes so far were zero, and
// leaves the result to FOnWrite.
class FakeWriter final : public Utils::BlockWriter
{
public:
    FakeWriter(uint64_t blocks, Record& record) : FBlocks(blocks), FRecord(record) {}
    uint64_t getBlockCount() const override { return FBlocks; }
    uint32_t getBlockSize() const override { return kBlock; }
    uint32_t getOptimalBlockCount() const override { return 64; }
    ErrorCodes::EResult writeBlocks(uint64_t first, uint32_t count, const void* buffer) override
    {
        // Entered before the outcome is chosen, so refused writes are part of the expected list as
        // well.
        FRecord.FCalls.emplace_back(first, count);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Once a non-zero byte was seen the flag stays false, whatever later writes hold.
        FRecord.FAllZero = FRecord.FAllZero &&
                           std::all_of(bytes, bytes + size_t(count) * kBlock, [](uint8_t b) { return b == 0; });
        // Without a hook every write succeeds.
        if (FOnWrite)
            return FOnWrite(FRecord.FCalls.size());
        return ErrorCodes::resOK;
    }

    uint64_t FBlocks;
    Record& FRecord;
    std::function<ErrorCodes::EResult(size_t)> FOnWrite;
};

// Starts the job, waits up to 60 seconds for it to end and only then asks for its result. The
// checks are EXPECT because ASSERT can't be used in a function that returns a value; after a
// timeout the test goes on and is marked as failed.
ErrorCodes::EResult runToEnd(QMApp::DeviceJob& job)
{
    EXPECT_TRUE(job.start());
    EXPECT_TRUE(eventually([&] { return !job.isRunning(); }, std::chrono::seconds(60)));
    return job.getResult();
}

// --- the copy loop -------------------------------------------------------------------------

struct BackupCase
{
    // Becomes part of the image's file name and the test's name, so it has to be unique and made
    // of letters and digits.
    const char* FName;
    uint64_t FBlocks;
    std::set<uint64_t> FBad;
    size_t FStopAtRead;  ///< the read during which a stop is requested; 0 for none
    // The expected reads of more than one block. Single-block reads, which follow a failed chunk,
    // are left out of the comparison.
    std::vector<Range> FChunkReads;
    ErrorCodes::EResult FResult;
    // Length of the finished image in blocks. It equals FBlocks except after a stop, when only the
    // chunks already written count.
    uint64_t FImageBlocks;
};

class BackupLoop : public ::testing::TestWithParam<BackupCase>
{
};

// Runs one copy over a fake device and checks the reads, the counters, the image's bytes and its
// access rights. A block that can't be read must leave zeros at its own place, so that all later
// blocks keep their offsets.
TEST_P(BackupLoop, CopiesChunksAndZeroesWhatCannotBeRead)
{
    const BackupCase& c = GetParam();
    const fs::path image = KxTest::workDir() / (std::string("loop-") + c.FName + ".img");
    Record record;
    auto reader = std::make_unique<FakeReader>(c.FBlocks, c.FBad, record);
    // Taken before the move: the reader itself stays at the same address, so the hook can still be
    // set through this reference once the job owns it.
    FakeReader& fake = *reader;
    BackupThread thread(std::move(reader), image.string());
    std::vector<double> progressAtReads;
    // Called while the job runs. The vector is read again only after runToEnd, when no more reads
    // come in.
    fake.FOnRead = [&](size_t read) {
        progressAtReads.push_back(thread.getProgress());
        // Reads are counted from 1, so a FStopAtRead of 0 never matches.
        if (read == c.FStopAtRead)
            thread.requestStop();
    };
    EXPECT_EQ(runToEnd(thread), c.FResult);

    std::vector<Range> chunkReads;
    // This also would drop a last chunk of exactly one block, so a device size for this table must
    // not leave a remainder of 1. With 2500 blocks it is 452.
    for (const Range& read : record.FCalls)
        if (read.second != 1)
            chunkReads.push_back(read);
    EXPECT_EQ(chunkReads, c.FChunkReads);
    // A bad block counts once, although it is met twice: in the failed chunk and when read alone.
    EXPECT_EQ(thread.getUnreadableBlockCount(), c.FBad.size());
    EXPECT_EQ(thread.getBytesDone(), c.FImageBlocks * kBlock) << "what the image holds is what is told";

    const std::string bytes = readAll(image);
    // Has to be an ASSERT: on a shorter image the compare calls below could start past the end of
    // the string and throw.
    ASSERT_EQ(bytes.size(), c.FImageBlocks * kBlock);
    for (uint64_t b = 0; b < c.FImageBlocks; ++b) {
        const std::string expected = c.FBad.count(b) ? std::string(kBlock, '\0') : blockPattern(b);
        ASSERT_EQ(bytes.compare(b * kBlock, kBlock, expected), 0) << "block " << b;
    }
    struct stat info {};
    ASSERT_EQ(::stat(image.c_str(), &info), 0);
    // Only the owner may read or write the image. The mask removes the file type bits that stat
    // returns in the same field.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "an image holds a whole device";
    // Progress ends at 1.0 for the empty device too, where there is nothing to divide by, and
    // after a copy with unreadable blocks.
    if (c.FResult != ErrorCodes::resCancelled) {
        EXPECT_EQ(thread.getProgress(), 1.0);
    }
    // Progress seen at the start of each read counts only the chunks finished before it: 0, then
    // 1024 / 2500 = 0.4096, then 2048 / 2500 = 0.8192. The check is tied to the case's name, so
    // renaming the case would silently drop it.
    if (std::string(c.FName) == "ThreeChunks") {
        EXPECT_EQ(progressAtReads, (std::vector<double>{0.0, 0.4096, 0.8192}));
    }
}

// 2500 blocks make two full chunks and a short one of 452. The bad blocks sit inside a chunk, in a
// row, and at the very end, where a block left out instead of zeroed would make the image too
// short.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupLoop,
    ::testing::Values(
        BackupCase{"ThreeChunks", 2500, {}, 0, {{0, 1024}, {1024, 1024}, {2048, 452}}, ErrorCodes::resOK, 2500},
        BackupCase{"Empty", 0, {}, 0, {}, ErrorCodes::resOK, 0},
        // The failing chunk is read again block by block: 1023 good blocks and one zeroed, and
        // the copy goes on to the end, but never reports plain success.
        BackupCase{"ReadErrorInSecondChunk", 2500, {1500}, 0, {{0, 1024}, {1024, 1024}, {2048, 452}},
                   ErrorCodes::resIOError, 2500},
        BackupCase{"UnreadableRunAndLastBlock", 2500, {1100, 1101, 1102, 2499}, 0,
                   {{0, 1024}, {1024, 1024}, {2048, 452}}, ErrorCodes::resIOError, 2500},
        // A stop during a read takes effect before that chunk is written.
        BackupCase{"StopDuringSecondRead", 2500, {}, 2, {{0, 1024}, {1024, 1024}}, ErrorCodes::resCancelled, 1024}),
    [](const auto& info) { return std::string(info.param.FName); });

// The job still starts; the failure to create the image shows only as the result of the run.
TEST(BackupLoop, AnImageThatCannotBeCreatedIsTheResult)
{
    Record record;
    BackupThread thread(std::make_unique<FakeReader>(10, std::set<uint64_t>{}, record),
                        (KxTest::workDir() / "no such folder" / "x.img").string());
    EXPECT_EQ(runToEnd(thread), ErrorCodes::resNotFound);
}

// The file system has 256 KiB, while the image needs 2500 * 512 = 1,280,000 bytes. Not even the
// first chunk of 512 KiB fits.
TEST(BackupLoop, AFullFileSystemGivesOutOfSpace)
{
    SmallFileSystem small("backup-full", 256 << 10);
    if (!small.valid())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    Record record;
    BackupThread thread(std::make_unique<FakeReader>(2500, std::set<uint64_t>{}, record),
                        (small.path() / "x.img").string());
    EXPECT_EQ(runToEnd(thread), ErrorCodes::resOutOfSpace);
}

// --- the zero loop -------------------------------------------------------------------------

struct WipeCase
{
    const char* FName;
    uint64_t FBlocks;
    size_t FStopAtWrite;   ///< the write during which a stop is requested; 0 for none
    size_t FFailAtWrite;   ///< the first write that fails with resIOError (every later one too); 0 for none
    // All expected writes in order, with the opening write of block 0 and any that fail.
    std::vector<Range> FWrites;
    ErrorCodes::EResult FResult;
    uint64_t FDoneBlocks;  ///< the blocks the wipe tells as overwritten
    bool FStarted;         ///< a write went through: the device no longer holds what it held
};

class WipeLoop : public ::testing::TestWithParam<WipeCase>
{
};

// Write 1 is block 0 alone, write 2 the first chunk, which covers block 0 again, and write 3 the
// second chunk. The stop and failure numbers in the table count this way.
TEST_P(WipeLoop, WritesBlockZeroFirstThenChunks)
{
    const WipeCase& c = GetParam();
    Record record;
    auto writer = std::make_unique<FakeWriter>(c.FBlocks, record);
    FakeWriter& fake = *writer;
    WipeThread thread(std::move(writer));
    fake.FOnWrite = [&](size_t write) {
        if (write == c.FStopAtWrite)
            thread.requestStop();
        // The test for 0 is needed because every write number is at least 0, so without it the
        // cases meant to succeed would fail from the first write. Later writes fail as well, so
        // trying again doesn't help the job.
        return c.FFailAtWrite != 0 && write >= c.FFailAtWrite ? ErrorCodes::resIOError : ErrorCodes::resOK;
    };
    EXPECT_EQ(runToEnd(thread), c.FResult);
    EXPECT_EQ(record.FCalls, c.FWrites);
    EXPECT_TRUE(record.FAllZero);
    // The opening write of block 0 isn't counted: a full wipe of 2049 blocks tells 2049, not 2050,
    // and a failure in the first chunk tells 0 although block 0 is gone.
    EXPECT_EQ(thread.getBytesDone(), c.FDoneBlocks * kBlock);
    // Kept apart from the byte count because the two can differ: with 0 bytes told, the device may
    // be untouched or may have lost block 0.
    EXPECT_EQ(thread.writingStarted(), c.FStarted);
    if (c.FResult == ErrorCodes::resOK) {
        EXPECT_EQ(thread.getProgress(), 1.0);
    }
}

// 2049 blocks are two full chunks and a last one of a single block. When the write of block 0 is
// refused, the wipe still tries the first chunk, and the failure of that one ends it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WipeLoop,
    ::testing::Values(WipeCase{"ThreeChunks", 2049, 0, 0, {{0, 1}, {0, 1024}, {1024, 1024}, {2048, 1}}, ErrorCodes::resOK,
                               2049, true},
                      WipeCase{"Empty", 0, 0, 0, {}, ErrorCodes::resOK, 0, false},
                      // The chunk being written when the stop comes is finished and told, no more.
                      WipeCase{"StopDuringSecondChunk", 2049, 3, 0, {{0, 1}, {0, 1024}, {1024, 1024}},
                               ErrorCodes::resCancelled, 2048, true},
                      WipeCase{"WriteErrorInSecondChunk", 2049, 0, 3, {{0, 1}, {0, 1024}, {1024, 1024}},
                               ErrorCodes::resIOError, 1024, true},
                      // Block 0 went through: the partition table is gone although no chunk was.
                      WipeCase{"WriteErrorInFirstChunk", 2049, 0, 2, {{0, 1}, {0, 1024}}, ErrorCodes::resIOError, 0,
                               true},
                      // A device that refuses every write (a card locked against writing) holds
                      // all it held.
                      WipeCase{"EveryWriteRefused", 2049, 0, 1, {{0, 1}, {0, 1024}}, ErrorCodes::resIOError, 0,
                               false}),
    [](const auto& info) { return std::string(info.param.FName); });

// --- image-file devices of the engine --------------------------------------------------------

/// A source file of random bytes whose size is no multiple of the block size, listed by the
/// machine's engine as an image-file device with a window.
class ImageDevice
{
public:
    // The file has to exist before the engine is told of it, and the device can be looked up only
    // after the rescan. A constructor can't use ASSERT, so each test checks FDevice for null
    // first.
    ImageDevice(const std::string& name, uint64_t begin, uint64_t end)
        : FPath(KxTest::workDir() / name), FBytes(pattern(kSize, 29)), FBegin(begin), FEnd(end)
    {
        writeAll(FPath, FBytes);
        EXPECT_EQ(FEngine.addVirtualDevice(std::wstring(FPath.wstring()), kBlock, begin, end), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.rescanDevices(), ErrorCodes::resOK);
        FDevice = FEngine.findVirtualDevice(FPath.c_str());
    }

    // 3,146,428 bytes: 6145 whole blocks of 512 and 188 bytes over, so a window that runs to the
    // end of the file finishes with a partial block.
    static constexpr uint64_t kSize = (3 << 20) + 700;

    QM::Quillmark FEngine;
    fs::path FPath;
    // The file's bytes as first written, kept to show what a job changed and what it left alone.
    std::string FBytes;
    uint64_t FBegin;
    uint64_t FEnd;
    QM::Device* FDevice = nullptr;
};

struct WindowCase
{
    const char* FName;
    uint64_t FBegin;
    uint64_t FEnd;  ///< 0: the end of the file
};

class ImageWindow : public ::testing::TestWithParam<WindowCase>
{
};

// dd serves as the independent reference: the image must match its output byte for byte, with a
// partial last block neither dropped nor padded.
TEST_P(ImageWindow, BackupEqualsDdOfTheSameRange)
{
    KX_REQUIRE_TOOL("dd");
    KX_REQUIRE_TOOL("cmp");
    const WindowCase& c = GetParam();
    ImageDevice source(std::string("backup-source-") + c.FName + ".img", c.FBegin, c.FEnd);
    ASSERT_NE(source.FDevice, nullptr);
    const fs::path image = KxTest::workDir() / (std::string("backup-") + c.FName + ".img");
    const fs::path reference = KxTest::workDir() / (std::string("dd-") + c.FName + ".img");
    const uint64_t end = c.FEnd ? c.FEnd : ImageDevice::kSize;
    ASSERT_EQ(BackupThread::check(*source.FDevice, image.string(), {}, ""), ErrorCodes::resOK);
    {
        // The inner scope ends the job before its image is compared.
        BackupThread thread(*source.FDevice, image.string(), {}, "");
        EXPECT_EQ(runToEnd(thread), ErrorCodes::resOK);
    }
    // The two iflag values make skip and count mean bytes instead of 1 MiB blocks. The second
    // window gives skip=1048576 and count=2097552, which is 4096 blocks and 400 bytes.
    const std::string dd = "dd status=none iflag=skip_bytes,count_bytes bs=1M if=" + KxTest::shellQuote(source.FPath) +
                           " of=" + KxTest::shellQuote(reference) + " skip=" + std::to_string(c.FBegin) +
                           " count=" + std::to_string(end - c.FBegin);
    ASSERT_EQ(KxTest::runCommand(dd).FExitCode, 0);
    // cmp also fails when one file is longer than the other, so this covers the length as well.
    EXPECT_EQ(KxTest::runCommand("cmp " + KxTest::shellQuote(image) + " " + KxTest::shellQuote(reference)).FExitCode, 0);
}

TEST_P(ImageWindow, WipeZeroesTheWindowAndNothingElse)
{
    const WindowCase& c = GetParam();
    ImageDevice target(std::string("wipe-") + c.FName + ".img", c.FBegin, c.FEnd);
    ASSERT_NE(target.FDevice, nullptr);
    const uint64_t end = c.FEnd ? c.FEnd : ImageDevice::kSize;
    ASSERT_EQ(WipeThread::check(*target.FDevice, {}, ""), ErrorCodes::resOK);
    {
        WipeThread thread(*target.FDevice, {}, "");
        EXPECT_EQ(runToEnd(thread), ErrorCodes::resOK);
    }
    const std::string after = readAll(target.FPath);
    // Writing a full block over the partial one at the end would make the file longer.
    ASSERT_EQ(after.size(), ImageDevice::kSize);
    EXPECT_EQ(after.compare(0, c.FBegin, target.FBytes, 0, c.FBegin), 0) << "bytes before the window";
    // For the whole file, end equals the size; compare accepts that position and finds two empty
    // rests.
    EXPECT_EQ(after.compare(end, std::string::npos, target.FBytes, end, std::string::npos), 0) << "bytes after it";
    // The first non-zero byte from the start of the window must be the one right behind it. This
    // needs a non-zero source byte at that position; if the window reaches the end of the file,
    // nothing may be found.
    EXPECT_EQ(after.find_first_not_of('\0', c.FBegin), end == ImageDevice::kSize ? std::string::npos : end);
}

// The second window ends at 3,146,128, which leaves 300 bytes of the file behind it that the wipe
// must not touch.
INSTANTIATE_TEST_SUITE_P(Windows, ImageWindow,
                         ::testing::Values(WindowCase{"WholeFile", 0, 0},
                                           // The end inside a block: the last block is partial.
                                           WindowCase{"OffsetsInsideTheFile", 1 << 20, ImageDevice::kSize - 300}),
                         [](const auto& info) { return std::string(info.param.FName); });

TEST(BackupRefusal, AnImageOnTheDeviceItCopiesIsRefused)
{
    ImageDevice source("backup-onto-itself.img", 0, 0);
    ASSERT_NE(source.FDevice, nullptr);
    EXPECT_EQ(BackupThread::check(*source.FDevice, source.FPath.string(), {}, ""), ErrorCodes::resAccessDenied);
    {
        // The thread repeats the check: nothing is created or truncated.
        BackupThread thread(*source.FDevice, source.FPath.string(), {}, "");
        EXPECT_EQ(runToEnd(thread), ErrorCodes::resAccessDenied);
    }
    // Compared in full, because opening the image for writing before the check would already have
    // emptied the source.
    EXPECT_EQ(readAll(source.FPath), source.FBytes);
}

// The job is never started: its existence alone keeps the engine from changing its device list,
// and the end of the inner scope frees the engine again.
TEST(DeviceJobs, TheEngineIsBusyWhileAJobExists)
{
    ImageDevice source("busy.img", 0, 0);
    ASSERT_NE(source.FDevice, nullptr);
    const fs::path other = KxTest::workDir() / "busy-other.img";
    // A real file, so that the busy answer below can't be mistaken for one about a missing file.
    writeAll(other, std::string(4096, 'x'));
    {
        WipeThread thread(*source.FDevice, {}, "");
        EXPECT_EQ(source.FEngine.rescanDevices(), ErrorCodes::resBusy);
        EXPECT_EQ(source.FEngine.addVirtualDevice(other.string()), ErrorCodes::resBusy);
        EXPECT_EQ(source.FEngine.removeVirtualDevice(source.FPath.string()), ErrorCodes::resBusy);
    }
    EXPECT_EQ(source.FEngine.rescanDevices(), ErrorCodes::resOK);
}

// Only the static checks are called on the real disk. No job is built for it here, and that has to
// stay so, because a run that wasn't refused would destroy the machine's system.
TEST(WipeRefusal, TheDiskOfThisMachinesRootIsRefused)
{
    QM::Quillmark engine;
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    ImageDevice source("backup-to-the-root-disk.img", 0, 0);
    ASSERT_NE(source.FDevice, nullptr);
    bool found = false;
    for (uint32_t i = 0; i < engine.getPhysicalDeviceCount(); ++i) {
        QM::Device* disk = engine.getPhysicalDevice(i);
        // Picks the disk by the root folder it holds, not by name. More than one disk may qualify,
        // so the loop goes on after a match.
        if (!disk->containsPath("/"))
            continue;
        found = true;
        EXPECT_EQ(WipeThread::check(*disk, {}, ""), ErrorCodes::resAccessDenied);
        // A backup written to the disk's node would overwrite it just the same.
        EXPECT_EQ(BackupThread::check(*source.FDevice, disk->getUniquePath(), {}, ""), ErrorCodes::resAccessDenied);
    }
    // In a container, for example, / may lie on no disk that the engine lists.
    if (!found)
        GTEST_SKIP() << "no listed disk holds / here";
}

// --- a loop device with two mounted partitions (root only) ------------------------------

/// A 32 MiB image with an MBR and two ext2 partitions on a loop device of its own, both
/// partitions mounted read-only in this test's private mount namespace (read-only mounts write
/// nothing, so the disk's bytes stay those of the image file), and the machine's engine listing
/// the disk. The partitions' nodes are made in the work folder from their sysfs numbers: a
/// container's /dev need not show them.
class MountedLoopDisk
{
public:
    // Each step needs the one before it, so the first failure is noted and ends the setup. The
    // constructor can't skip or fail a test itself; KX_REQUIRE_MOUNTED_LOOP_DISK does that from
    // the two texts.
    explicit MountedLoopDisk(const std::string& name) : FImage(KxTest::workDir() / (name + ".img"))
    {
        const std::string script = (KxTest::sourceDir() / "devices/tests/fixtures/make-two-fat-image.sh").string();
        const KxTest::CommandResult made =
            KxTest::runCommand("bash " + KxTest::shellQuote(script) + " " + KxTest::shellQuote(FImage.string()));
        if (made.FExitCode != 0) {
            FScriptFailure = "make-two-fat-image.sh failed:\n" + made.FOutput;
            return;
        }
        FLoop = std::make_unique<KxTest::LoopDevice>(FImage, true);
        if (!FLoop->valid() || !privateMounts()) {
            FProblem = "no loop device or no private mounts";
            return;
        }
        const std::string kernel = fs::path(FLoop->device()).filename().string();
        const fs::path sysfs = "/sys/class/block";
        // Waits up to 50 * 100 ms = 5 seconds for the second partition to appear. partx is run
        // once, in the first round, for a kernel that hasn't added the partitions by itself.
        for (int attempt = 0; attempt < 50 && !fs::exists(sysfs / (kernel + "p2")); ++attempt) {
            if (attempt == 0)
                KxTest::runCommand("partx -a " + KxTest::shellQuote(FLoop->device()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int i = 1; i <= 2; ++i) {
            const std::string partition = kernel + "p" + std::to_string(i);
            unsigned major = 0;
            unsigned minor = 0;
            // The sysfs file holds the device numbers as text such as 259:3. Anything that doesn't
            // give two numbers counts as a missing partition.
            if (std::sscanf(readAll(sysfs / partition / "dev").c_str(), "%u:%u", &major, &minor) != 2) {
                FProblem = "no partition " + partition;
                return;
            }
            const fs::path node = KxTest::workDir() / (name + "-" + partition);
            // A node left from an earlier run would make mknod fail, and its numbers might belong
            // to another device.
            fs::remove(node);
            const fs::path point = KxTest::workDir() / (name + "-p" + std::to_string(i));
            fs::create_directories(point);
            // The order matters: the node must exist before mkfs can use it, and the file system
            // must be made before the read-only mount. The first step that fails keeps the later
            // ones from running.
            if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(major, minor)) != 0 ||
                KxTest::runCommand("mkfs.ext2 -q -F " + KxTest::shellQuote(node)).FExitCode != 0 ||
                ::mount(node.c_str(), point.c_str(), "ext2", MS_RDONLY, nullptr) != 0) {
                FProblem = "cannot make or mount an ext2 file system on " + partition;
                return;
            }
            // Added only once mounted, so the destructor also cleans up after a setup that failed
            // at the second partition.
            FMountPoints.push_back(point);
        }
        // Comes last, so that the engine scans the disk with its partitions and mounts already in
        // place.
        EXPECT_EQ(FEngine.rescanDevices(), ErrorCodes::resOK);
        FDisk = FEngine.findPhysicalDevice(("PD:/devices/virtual/block/" + kernel).c_str());
        if (!FDisk)
            FProblem = "the engine does not list " + FLoop->device();
    }
    ~MountedLoopDisk()
    {
        // Runs before the members are destroyed, so the mounts go before the loop device. The
        // result is ignored because a successful wipe has already unmounted both; MNT_DETACH works
        // even while a mount is in use.
        for (const fs::path& point : FMountPoints)
            (void)::umount2(point.c_str(), MNT_DETACH);
    }
    bool isMounted(const fs::path& point) const
    {
        // The spaces on both sides make the whole path match, not just the start of a longer one.
        return readAll("/proc/self/mountinfo").find(" " + point.string() + " ") != std::string::npos;
    }

    fs::path FImage;
    std::unique_ptr<KxTest::LoopDevice> FLoop;
    std::vector<fs::path> FMountPoints;
    QM::Quillmark FEngine;
    QM::Device* FDisk = nullptr;
    std::string FProblem;        ///< what this machine lacks for the test
    std::string FScriptFailure;  ///< the image could not be made
};

// A macro, because GTEST_SKIP and GTEST_FAIL return from the function they stand in, which has to
// be the test. Root and tools are asked for before the script's failure, so a machine without them
// skips the test instead of failing it.
#define KX_REQUIRE_MOUNTED_LOOP_DISK(disk)                                          \
    do {                                                                           \
        if (!KxTest::loopDevicesAvailable())                                       \
            GTEST_SKIP() << "loop devices need root";                              \
        KX_REQUIRE_TOOL("sfdisk");                                                 \
        KX_REQUIRE_TOOL("mkfs.fat");                                               \
        KX_REQUIRE_TOOL("mcopy");                                                  \
        KX_REQUIRE_TOOL("mkfs.ext2");                                              \
        if (!(disk).FScriptFailure.empty())                                        \
            GTEST_FAIL() << (disk).FScriptFailure;                                 \
        if (!(disk).FProblem.empty())                                              \
            GTEST_SKIP() << (disk).FProblem;                                       \
    } while (0)

TEST(LoopWipe, UnmountsBothPartitionsZeroesTheDiskAndDropsThePartitions)
{
    KX_REQUIRE_TOOL("lsblk");
    MountedLoopDisk disk("wipe-loop");
    KX_REQUIRE_MOUNTED_LOOP_DISK(disk);
    ASSERT_EQ(WipeThread::check(*disk.FDisk, {}, ""), ErrorCodes::resOK);
    {
        WipeThread thread(*disk.FDisk, {}, "");
        EXPECT_EQ(runToEnd(thread), ErrorCodes::resOK);
    }
    for (const fs::path& point : disk.FMountPoints)
        EXPECT_FALSE(disk.isMounted(point)) << point;
    const std::string node = disk.FLoop->device();
    // /dev/zero never ends, so -n limits the comparison to the disk's 32 MiB.
    EXPECT_EQ(KxTest::runCommand("cmp -n " + std::to_string(32 << 20) + " " + KxTest::shellQuote(node) + " /dev/zero")
                  .FExitCode,
              0);
    // Without a header lsblk prints one line for the disk and one for each partition: three lines
    // before the wipe, one after it.
    const KxTest::CommandResult listed = KxTest::runCommand("lsblk -n -o NAME " + KxTest::shellQuote(node));
    EXPECT_EQ(std::count(listed.FOutput.begin(), listed.FOutput.end(), '\n'), 1) << listed.FOutput;
}

TEST(LoopWipe, AFileHeldOpenOnAPartitionStopsTheWipeBeforeAnythingIsWritten)
{
    MountedLoopDisk disk("wipe-held");
    KX_REQUIRE_MOUNTED_LOOP_DISK(disk);
    // Read after the setup, so it includes the ext2 file systems made through the partition nodes.
    const std::string before = readAll(disk.FImage);
    // An open folder of the second file system keeps it busy.
    const int held = ::open(disk.FMountPoints[1].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    {
        WipeThread thread(*disk.FDisk, {}, "");
        EXPECT_EQ(runToEnd(thread), ErrorCodes::resBusy);
    }
    ::close(held);
    // Says nothing about the first partition, which may have been unmounted before the second
    // turned out to be busy.
    EXPECT_TRUE(disk.isMounted(disk.FMountPoints[1]));
    EXPECT_EQ(readAll(disk.FImage), before);
}

TEST(LoopWipe, AReadOnlyLoopDeviceIsRefusedBeforeAnythingIsWritten)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices need root";
    const fs::path image = KxTest::workDir() / "wipe-read-only.img";
    // One block of pattern and then filler, 1 MiB in all, with no zero block that could hide a
    // write of zeros.
    const std::string before = blockPattern(7) + std::string((1 << 20) - kBlock, 'k');
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the loop device is attached to it.
    std::ofstream(image, std::ios::binary | std::ios::trunc) << before;
    KxTest::LoopDevice loop(image, false, true);
    ASSERT_TRUE(loop.valid());
    QM::Quillmark engine;
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    const std::string identifier = "PD:/devices/virtual/block/" + fs::path(loop.device()).filename().string();
    QM::Device* disk = engine.findPhysicalDevice(identifier.c_str());
    ASSERT_NE(disk, nullptr) << identifier;
    // Makes sure the engine itself sees the write protection, so that the refusal below has the
    // intended cause.
    EXPECT_TRUE(disk->isReadOnly());
    {
        WipeThread thread(*disk, {}, "");
        EXPECT_EQ(runToEnd(thread), ErrorCodes::resReadOnly);
        // Together with the zero byte count this shows that the refusal came before the opening
        // write of block 0.
        EXPECT_FALSE(thread.writingStarted());
        EXPECT_EQ(thread.getBytesDone(), 0u);
    }
    EXPECT_EQ(readAll(image), before);
}

TEST(LoopBackup, EqualsTheBackingFile)
{
    KX_REQUIRE_TOOL("cmp");
    MountedLoopDisk disk("backup-loop");
    KX_REQUIRE_MOUNTED_LOOP_DISK(disk);
    const fs::path image = KxTest::workDir() / "backup-loop-copy.img";
    ASSERT_EQ(BackupThread::check(*disk.FDisk, image.string(), {}, ""), ErrorCodes::resOK);
    // Not onto itself: a folder on one of its partitions is refused.
    EXPECT_EQ(BackupThread::check(*disk.FDisk, (disk.FMountPoints[0] / "copy.img").string(), {}, ""),
              ErrorCodes::resAccessDenied);
    {
        BackupThread thread(*disk.FDisk, image.string(), {}, "");
        EXPECT_EQ(runToEnd(thread), ErrorCodes::resOK);
    }
    // The backing file can serve as the reference because the partitions are mounted read-only and
    // nothing changes it during the copy.
    EXPECT_EQ(KxTest::runCommand("cmp " + KxTest::shellQuote(image) + " " + KxTest::shellQuote(disk.FImage)).FExitCode,
              0);
}

}  // namespace BackupWipeTest
