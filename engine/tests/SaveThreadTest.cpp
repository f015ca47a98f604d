// The save thread: moves within a file system, copies across, never replaces a file, reports
// every pair once, pauses on space and access failures, keeps the work file on every failure.

#include "ScanJobSupport.h"

#include "QMApp/FileNameFit.h"
#include "QMApp/SaveThread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using namespace KxScanJobTest;
using QMApp::SaveThread;

// Tally of the events seen for one source path. Started, completed and failed are counts rather
// than flags, so an event reported twice shows as 2 and fails the tests that expect exactly 1.
struct Outcome
{
    int FStarted = 0;
    int FCompleted = 0;
    int FFailed = 0;
    // Set by a failure and not reset by a later success: a pair that fails for space and is then
    // saved ends with FFailed 1, FCompleted 1 and resOutOfSpace still here.
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    std::string FSavedPath;
};

/// Runs a save thread and takes its events as the controller's timer does.
class SaveRun
{
public:
    SaveRun() { EXPECT_TRUE(FThread.start()); }

    /// Waits until every queued pair has its end event, or the thread pauses.
    std::map<std::string, Outcome> wait(size_t pairs)
    {
        // The result of the poll is dropped. After its 10 seconds wait() returns whatever has
        // arrived, and the expectations of the test report what is missing.
        eventually([&] {
            take();
            // Ends are counted from the start of the run, not from this call. After one failure,
            // waiting for three more pairs therefore takes wait(4), not wait(3).
            size_t ended = 0;
            for (const auto& [source, outcome] : FOutcomes)
                ended += outcome.FCompleted + outcome.FFailed;
            // A pause ends the wait only while pairs are still queued, because those would not end
            // until the test clears the pause.
            return ended >= pairs || (FThread.isPaused() && FThread.pendingCount() > 0);
        });
        // Collects events that came in after the take() inside the last poll, so the returned copy
        // is as fresh as it can be.
        take();
        return FOutcomes;
    }
    void take()
    {
        // takeEvent() hands over ownership. The unique_ptr deletes the event at the end of each
        // round, so whatever is needed later must be copied out of it here.
        while (QMApp::SaveThreadEvent* raw = FThread.takeEvent()) {
            std::unique_ptr<QMApp::SaveThreadEvent> event(raw);
            Outcome& outcome = FOutcomes[event->FSource];
            // Kinds of all pairs are kept in one list, in the order taken. The tests compare it
            // with plain numbers: 0 is started, 2 is failed and 3 is completed.
            FOrder.push_back(event->FKind);
            if (event->FKind == QMApp::steFileSaveStarted) {
                ++outcome.FStarted;
                FStartedSources.push_back(event->FSource);
            }
            else if (event->FKind == QMApp::steFileSaveCompleted) {
                ++outcome.FCompleted;
                outcome.FSavedPath = static_cast<QMApp::SaveThreadEventFileSaveCompleted&>(*event).FSavedPath;
            } else {
                // Any kind that is neither started nor completed lands here, so the cast below is
                // valid only as long as failed is the one kind left. A new kind needs its own
                // branch.
                ++outcome.FFailed;
                outcome.FResult = static_cast<QMApp::SaveThreadEventFileSaveFailed&>(*event).FResult;
            }
        }
    }

    SaveThread FThread;
    std::map<std::string, Outcome> FOutcomes;
    std::vector<int> FOrder;
    // A source that is tried again appears once per attempt, which lets a test check who went
    // first after a pause.
    std::vector<std::string> FStartedSources;
};

// Starts from an empty tree, since files left by an earlier run would take target names and change
// the numbers given. Both scratch and out lie in the same folder, so a save between them can be a
// rename.
fs::path folderFor(const std::string& name)
{
    const fs::path folder = KxTest::workDir() / ("save-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder / "scratch");
    fs::create_directories(folder / "out");
    return folder;
}

/// A work file as the scratch space makes it: 0600.
fs::path workFile(const fs::path& folder, const std::string& name, const std::string& bytes)
{
    const fs::path path = folder / name;
    writeAll(path, bytes);
    fs::permissions(path, fs::perms(0600));
    return path;
}

// The result of stat is not checked: for a path that does not exist the zeroed struct gives mode
// 0, which then fails the comparison in the test.
mode_t modeOf(const fs::path& path)
{
    struct stat info{};
    ::stat(path.c_str(), &info);
    // Drops the file type bits and keeps the nine permission bits.
    return info.st_mode & 0777;
}

ino_t inodeOf(const fs::path& path)
{
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// The mode a newly created ordinary file gets from this process: with a mask of 022 it is 0644,
// with 077 it is 0600.
mode_t userFileMode()
{
    // The mask can only be read by setting it, so a placeholder goes in and the old value is put
    // straight back. The mask belongs to the whole process, not to the calling thread.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

TEST(SaveThread, WithinOneFileSystemTheWorkFileIsRenamedAndHandedToTheUser)
{
    const fs::path folder = folderFor("move");
    const std::string bytes = pattern(100000, 1);
    const fs::path source = workFile(folder / "scratch", "QM0000000000000001", bytes);
    // Read before the save, because the source path no longer exists afterwards. A rename keeps
    // the inode number, while a copy would get a new one.
    const ino_t inode = inodeOf(source);
    SaveRun run;
    run.FThread.queueSave(source.string(), (folder / "out/photo.jpg").string());
    const Outcome outcome = run.wait(1)[source.string()];
    EXPECT_EQ(outcome.FStarted, 1);
    EXPECT_EQ(outcome.FCompleted, 1);
    EXPECT_EQ(outcome.FSavedPath, (folder / "out/photo.jpg").string());
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(inodeOf(folder / "out/photo.jpg"), inode);  // renamed: no byte was read
    EXPECT_EQ(modeOf(folder / "out/photo.jpg"), userFileMode());
    EXPECT_TRUE(readAll(folder / "out/photo.jpg") == bytes);
}

TEST(SaveThread, AcrossFileSystemsTheFileIsCopiedAndTheWorkFileDeleted)
{
    // A mount of its own makes the target a different file system, across which rename cannot
    // work. Its 8 MiB leave ample room for the 3 MiB file.
    SmallFileSystem target("save-target", 8 << 20);
    KX_REQUIRE_SMALL_FS(target);
    const fs::path folder = folderFor("copy");
    const std::string bytes = pattern(3 << 20, 2);
    const fs::path big = workFile(folder / "scratch", "QM0000000000000002", bytes);
    // An empty file gives a copy loop nothing to write, yet the target must still be created.
    const fs::path empty = workFile(folder / "scratch", "QM0000000000000003", "");
    SaveRun run;
    run.FThread.queueSave(big.string(), (target.path() / "big.bin").string());
    run.FThread.queueSave(empty.string(), (target.path() / "empty").string());
    auto outcomes = run.wait(2);
    EXPECT_EQ(outcomes[big.string()].FCompleted, 1);
    EXPECT_EQ(outcomes[empty.string()].FCompleted, 1);
    EXPECT_TRUE(readAll(target.path() / "big.bin") == bytes);
    EXPECT_EQ(fs::file_size(target.path() / "empty"), 0u);
    EXPECT_EQ(modeOf(target.path() / "big.bin"), userFileMode());
    EXPECT_FALSE(fs::exists(big));
    EXPECT_FALSE(fs::exists(empty));
    // Started, end, started, end: in queue order.
    EXPECT_EQ(run.FOrder, (std::vector<int>{0, 3, 0, 3}));
}

TEST(SaveThread, AnExistingFileIsNeverReplacedTheNewOneGetsANumber)
{
    // Not a reason to skip the test: where the mount is not allowed, the loop leaves out the
    // second round and still checks the case within one file system.
    SmallFileSystem other("save-other", 4 << 20);
    for (bool across : {false, true}) {
        if (across && !other.valid())
            continue;
        const fs::path folder = folderFor(across ? "exists-across" : "exists");
        const fs::path out = across ? other.path() : folder / "out";
        // With the plain name and number 1 both taken, the first free name is number 2. README has
        // only its plain name taken and no extension, so its number 1 goes at the very end.
        writeAll(out / "IMG_0001.JPG", "keep");
        writeAll(out / "IMG_0001 (1).JPG", "keep too");
        writeAll(out / "README", "mine");
        const fs::path a = workFile(folder / "scratch", "QM00000000000000A1", "new photo");
        const fs::path b = workFile(folder / "scratch", "QM00000000000000B1", "new readme");
        SaveRun run;
        run.FThread.queueSave(a.string(), (out / "IMG_0001.JPG").string());
        run.FThread.queueSave(b.string(), (out / "README").string());
        auto outcomes = run.wait(2);
        EXPECT_EQ(outcomes[a.string()].FSavedPath, (out / "IMG_0001 (2).JPG").string()) << across;
        EXPECT_EQ(outcomes[b.string()].FSavedPath, (out / "README (1)").string()) << across;
        EXPECT_EQ(readAll(out / "IMG_0001.JPG"), "keep");
        EXPECT_EQ(readAll(out / "IMG_0001 (1).JPG"), "keep too");
        EXPECT_EQ(readAll(out / "IMG_0001 (2).JPG"), "new photo");
        EXPECT_EQ(readAll(out / "README"), "mine");
        // A name clash is settled by numbering and must not stop the queue to ask the user.
        EXPECT_FALSE(run.FThread.isPaused());
        if (across)
            for (const char* name : {"IMG_0001.JPG", "IMG_0001 (1).JPG", "IMG_0001 (2).JPG", "README", "README (1)"})
                fs::remove(out / name);
    }
}

TEST(SaveThread, WhenEveryNumberIsTakenThePairFailsWith35)
{
    const fs::path folder = folderFor("all-taken");
    writeAll(folder / "out/a.txt", "x");
    // Together with the plain a.txt this takes kMaxNameNumber + 1 names, which leaves no candidate
    // for the new file.
    for (int n = 1; n <= SaveThread::kMaxNameNumber; ++n)
        writeAll(folder / "out" / ("a (" + std::to_string(n) + ").txt"), "x");
    const fs::path source = workFile(folder / "scratch", "QM00000000000000C1", "data");
    SaveRun run;
    run.FThread.queueSave(source.string(), (folder / "out/a.txt").string());
    const Outcome outcome = run.wait(1)[source.string()];
    EXPECT_EQ(outcome.FFailed, 1);
    EXPECT_EQ(outcome.FResult, ErrorCodes::resAlreadyExists);
    EXPECT_TRUE(fs::exists(source));
    // Running out of names concerns this pair alone, so the thread stays ready for others. Space
    // and access failures are the ones that pause it.
    EXPECT_FALSE(run.FThread.isPaused());
}

TEST(SaveThread, AMissingWorkFileFailsWith9AndCreatesNothing)
{
    // A cancelled item's work file is already gone.
    const fs::path folder = folderFor("missing");
    SaveRun run;
    const std::string source = (folder / "scratch/QM00000000000000D1").string();
    run.FThread.queueSave(source, (folder / "out/gone.jpg").string());
    const Outcome outcome = run.wait(1)[source];
    EXPECT_EQ(outcome.FResult, ErrorCodes::resNotFound);
    EXPECT_FALSE(fs::exists(folder / "out/gone.jpg"));
    EXPECT_FALSE(run.FThread.isPaused());
    // The whole map is compared, so a second count or an entry for another result would fail as
    // well.
    EXPECT_EQ(run.FThread.failureCounts(), (std::map<ErrorCodes::EResult, uint32_t>{{ErrorCodes::resNotFound, 1}}));
}

TEST(SaveThread, AFullTargetPausesKeepsTheWorkFileAndThePairQueuedFirstIsTriedBeforeTheRest)
{
    // 2 MiB against a file of 3 MiB: the copy must run out of space partway, whatever the size of
    // its pieces.
    SmallFileSystem target("full-target", 2 << 20);
    KX_REQUIRE_SMALL_FS(target);
    const fs::path folder = folderFor("full");
    const fs::path big = workFile(folder / "scratch", "QM00000000000000E1", pattern(3 << 20, 3));
    const fs::path small1 = workFile(folder / "scratch", "QM00000000000000E2", "one");
    const fs::path small2 = workFile(folder / "scratch", "QM00000000000000E3", "two");
    SaveRun run;
    run.FThread.queueSave(big.string(), (target.path() / "big.bin").string());
    run.FThread.queueSave(small1.string(), (target.path() / "one").string());
    run.FThread.queueSave(small2.string(), (target.path() / "two").string());
    auto outcomes = run.wait(1);
    EXPECT_EQ(outcomes[big.string()].FResult, ErrorCodes::resOutOfSpace);
    EXPECT_TRUE(run.FThread.isPaused());
    EXPECT_TRUE(fs::exists(big));
    // What was already copied has to be removed, so that no truncated file stays under the user's
    // name.
    EXPECT_FALSE(fs::exists(target.path() / "big.bin"));
    // Paused: no further pair starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.take();
    // Three pairs were queued, but only the first one has started and failed.
    EXPECT_EQ(run.FOrder, (std::vector<int>{0, 2}));
    // Yes: the failed pair is tried again first, to a place with room.
    run.FThread.queueSaveFirst(big.string(), (folder / "out/big.bin").string());
    // Must come after queueSaveFirst(). Cleared earlier, the thread could start the first small
    // file before the big one is back at the front.
    run.FThread.clearPaused();
    // Four ends in all: the failure from before the pause and the three saves after it.
    outcomes = run.wait(4);
    EXPECT_EQ(run.FOrder, (std::vector<int>{0, 2, 0, 3, 0, 3, 0, 3}));
    EXPECT_EQ(run.FStartedSources,
              (std::vector<std::string>{big.string(), big.string(), small1.string(), small2.string()}));
    EXPECT_EQ(readAll(target.path() / "two"), "two");
    EXPECT_TRUE(fs::exists(folder / "out/big.bin"));
}

TEST(SaveThread, TargetFoldersAreMadeForTheFirstFileAndNoneStaysEmptyAfterAFailure)
{
    const fs::path folder = folderFor("folders");
    // Neither this folder nor Pictures below it exists yet, so a save has two levels to create
    // and, on failure, two to remove.
    const fs::path dated = folder / "out/2024-05-01 10.00";
    const fs::path photo = workFile(folder / "scratch", "QM0000000000000A01", "photo");
    SaveRun run;
    // A work file that is gone: the folders made for it go again.
    const std::string gone = (folder / "scratch/QM0000000000000A00").string();
    run.FThread.queueSave(gone, (dated / "Pictures/gone.jpg").string());
    EXPECT_EQ(run.wait(1)[gone].FResult, ErrorCodes::resNotFound);
    EXPECT_FALSE(fs::exists(dated));
    EXPECT_TRUE(fs::is_directory(folder / "out")) << "a folder that was there stays";

    // A folder that cannot be made (a file is in its way): access denied, paused; once the
    // way is free, the pair queued first is saved with its folders made again.
    writeAll(dated, "in the way");
    run.FThread.queueSave(photo.string(), (dated / "Pictures/photo.jpg").string());
    // The second end of this run, since the missing file above already counts as the first.
    EXPECT_EQ(run.wait(2)[photo.string()].FResult, ErrorCodes::resAccessDenied);
    EXPECT_TRUE(run.FThread.isPaused());
    fs::remove(dated);
    run.FThread.queueSaveFirst(photo.string(), (dated / "Pictures/photo.jpg").string());
    run.FThread.clearPaused();
    // Two failures and this save make three ends. FCompleted is checked rather than FResult, which
    // still holds the access failure.
    EXPECT_EQ(run.wait(3)[photo.string()].FCompleted, 1);
    EXPECT_EQ(readAll(dated / "Pictures/photo.jpg"), "photo");
}

struct FaultCase
{
    // Serves as part of the folder name and as the test's name in the suite, so it must be unique
    // and made of letters and digits.
    const char* FName;
    SaveThread::Faults FFaults;
    ErrorCodes::EResult FResult;
    // True when the file ends up at the target. The same flag decides the source check: exactly
    // one of the two paths may exist after the call.
    bool FTargetLeft;
};

class SaveFaults : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(SaveFaults, GiveTheirResultAndKeepTheWorkFile)
{
    const FaultCase& c = GetParam();
    const fs::path folder = folderFor(std::string("fault-") + c.FName);
    // Any content will do as long as there is some: the other-error fault needs at least one
    // copied piece to strike.
    const fs::path source = workFile(folder / "scratch", "QM00000000000000F1", pattern(5000, 4));
    const fs::path empty = workFile(folder / "scratch", "QM00000000000000F2", "");
    SaveThread thread;
    // The thread is never started. The copy step is called directly on the test's own thread, so
    // no queue, event or pause takes part, and the copy runs although both paths share a file
    // system.
    EXPECT_EQ(thread.doCopyAndDelete(source.string(), (folder / "out/x").string(), c.FFaults), c.FResult);
    EXPECT_EQ(fs::exists(source), !c.FTargetLeft);
    EXPECT_EQ(fs::exists(folder / "out/x"), c.FTargetLeft);
    // The other-error fault strikes after a piece: an empty file has none.
    SaveThread::Faults other;
    other.FOther = true;
    EXPECT_EQ(thread.doCopyAndDelete(empty.string(), (folder / "out/empty").string(), other), ErrorCodes::resOK);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SaveFaults,
    ::testing::Values(FaultCase{"OutOfSpace", {true, false, false}, ErrorCodes::resOutOfSpace, false},
                      FaultCase{"AccessDenied", {false, true, false}, ErrorCodes::resAccessDenied, false},
                      FaultCase{"Other", {false, false, true}, ErrorCodes::resNotImplemented, false},
                      FaultCase{"None", {false, false, false}, ErrorCodes::resOK, true}),
    [](const auto& info) { return std::string(info.param.FName); });

TEST(SaveThread, PretendedErrorsAreAllReportedAndCounted)
{
    const fs::path folder = folderFor("pretend");
    SaveRun run;
    run.FThread.setPretendErrors(true);
    std::vector<fs::path> sources;
    // Faults are drawn at random, three in a hundred: over 1000 pairs the odds of none at all
    // are below 1e-13 (over 300 they were 1e-4, and a run met them).
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        // Two letters and 16 hex digits make 18 characters, the same shape as the other work file
        // names here; the index keeps them distinct.
        std::snprintf(name, sizeof name, "QM%016X", i);
        sources.push_back(workFile(folder / "scratch", name, "x"));
        run.FThread.queueSave(sources.back().string(), (folder / "out" / (std::to_string(i) + ".bin")).string());
    }
    std::map<ErrorCodes::EResult, uint32_t> failed;
    size_t saved = 0;
    // Each poll lasts 100 ms at most. When it runs out, the body answers a pause if there is one
    // and polling goes on, until every source has an end that was not taken back.
    while (!eventually([&] {
        run.take();
        size_t ended = 0;
        for (const auto& [source, outcome] : run.FOutcomes)
            ended += outcome.FCompleted + outcome.FFailed;
        return ended == sources.size();
    }, std::chrono::milliseconds(100))) {
        // Yes to every question: the pair goes to the back again.
        run.take();
        if (run.FThread.isPaused()) {
            for (auto& [source, outcome] : run.FOutcomes)
                if (outcome.FFailed && (outcome.FResult == ErrorCodes::resOutOfSpace ||
                                        outcome.FResult == ErrorCodes::resAccessDenied)) {
                    // Counted now because the next line erases the failure from the outcome. A
                    // pair that fails for space twice before it is saved adds 2 here and nothing
                    // at the end.
                    ++failed[outcome.FResult];
                    // Makes the source count as not ended, so the loop waits for the retry.
                    outcome.FFailed = 0;
                    // The target is a fresh name beside the source. The pair is queued before the
                    // pause is cleared, so it is in place when the thread goes on.
                    run.FThread.queueSave(source, source + ".again");
                }
            run.FThread.clearPaused();
        }
    }
    size_t finallyFailed = 0;
    for (const auto& [source, outcome] : run.FOutcomes) {
        // Besides other errors this can be a space or access failure: if the last open pair fails
        // that way, all sources have ended and the loop stops before retrying it.
        if (outcome.FFailed) {
            ++failed[outcome.FResult];
            ++finallyFailed;
        }
        saved += outcome.FCompleted;
    }
    // Every pair ends saved or failed, none is lost; every failure was counted.
    EXPECT_EQ(saved + finallyFailed, sources.size());
    // The thread counts attempts, not pairs, so the failures that were later retried have to be in
    // the expected map too.
    EXPECT_EQ(run.FThread.failureCounts(), failed);
    EXPECT_FALSE(failed.empty());
}

struct NameCase
{
    std::string FStem, FSuffix, FExtension;
    size_t FStemBytes;  ///< of the stem kept
};

TEST(FileNameFit, LongNamesAreCutInTheStemAtACharacterBoundary)
{
    const std::string e = "\xC3\xA9";  // two bytes
    std::string longStem;
    // 200 characters of two bytes make 400 bytes. A cut at an odd byte count would split a
    // character, hence the results of 250 and 244.
    for (int i = 0; i < 200; ++i)
        longStem += e;
    for (const NameCase& c : std::vector<NameCase>{
             {"IMG_0001", "", "JPG", 8},
             {"README", "", "", 6},
             {"README", " (3)", "", 6},
             {longStem, "", "jpg", 250},          // 255 - 4 = 251, cut back to 250
             {longStem, " (12)", "jpeg", 244},    // 255 - 5 - 5 = 245, cut back to 244
             {std::string(300, 'a'), " (1)", "", 251},
         }) {
        const std::string name = QMApp::composeFileName(c.FStem, c.FSuffix, c.FExtension);
        EXPECT_LE(name.size(), QMApp::kMaxFileNameBytes);
        // The suffix and extension must survive whole, with only the stem shortened. Without an
        // extension there must be no trailing dot either.
        EXPECT_EQ(name, c.FStem.substr(0, c.FStemBytes) + c.FSuffix + (c.FExtension.empty() ? "" : "." + c.FExtension));
    }
    // An extension that alone would not fit is cut too; the stem keeps a byte.
    const std::string name = QMApp::composeFileName("a", " (1)", std::string(300, 'x'));
    // One stem byte, four for the suffix and one for the dot make 6, which leaves 249 of the 300
    // extension bytes within 255.
    EXPECT_EQ(name.size(), QMApp::kMaxFileNameBytes);
    EXPECT_EQ(name.substr(0, 6), "a (1).");
}

}  // namespace
