// The scratch space: volume list and stored settings, work files that only their owner can
// reach, the choice of a volume, and the clean-up at the end of a run.

#include "EngineTestSupport.h"
#include "ScanJobSupport.h"

#include "Files/File.h"
#include "KxTest/ScopedEnv.h"
#include "OEM/Group.h"
#include "OEM/TypedValue.h"
#include "Platform/FileSystem.h"
#include "QM/Quillmark.h"
#include "QMApp/WorkDirectories.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <unistd.h>

namespace
{

using namespace KxScanJobTest;
using QMApp::WorkDirectories;

// The four settings of a volume that the tests compare. SwitchedOff is not among them, so a volume
// refused for the current run compares equal to one still in use.
struct Listed
{
    std::string FRoot, FWorkDir;
    bool FEnabled;
    int32_t FPriority;
    bool operator==(const Listed&) const = default;
};

// Lets gtest print a readable value when a comparison fails. The flag prints as 1 or 0, so {"/d",
// "/d", true, 2} shows as /d|/d|1|2, which is not the stored form with true and false.
std::ostream& operator<<(std::ostream& out, const Listed& v)
{
    return out << v.FRoot << "|" << v.FWorkDir << "|" << v.FEnabled << "|" << v.FPriority;
}

// Keeps the order of volumes(), so the comparisons below also check the order, and the indexes
// from volumesByPriority() fit this list.
std::vector<Listed> listed(const WorkDirectories& scratch)
{
    std::vector<Listed> out;
    for (const auto& v : scratch.volumes())
        out.push_back({v.Root, v.WorkDir, v.Enabled, v.Priority});
    return out;
}

class WorkDirectoriesList : public ::testing::Test
{
protected:
    // The temporary folder lies on "/" here, so "/" is the temporary folder's volume.
    fs::path FTemp = KxTest::workDir() / "wd-temp";
    // The folder must exist before TMPDIR points to it: a missing one is passed over for /var/tmp.
    void SetUp() override { fs::create_directories(FTemp); }
};

TEST_F(WorkDirectoriesList, VolumesAreNamedByTheirShortestMountPointOrTheTemporaryFoldersVolume)
{
    // Set before any call that looks up the temporary folder, since both its volume and its
    // default work folder follow from this variable.
    KxEnvTest::ScopedEnv tmp("TMPDIR", FTemp.string());
    if (WorkDirectories::temporaryVolume() != "/")
        GTEST_SKIP() << "the test folder is not on the root file system";
    WorkDirectories scratch;
    scratch.initVolumeList({
        {"/media/data/", "/d"},            // two mount points: the shorter names it
        {"/srv/long-name", "/", "/x"},     // the temporary folder's volume wins over a shorter one
        {},                                // no mount point: not listed
        {"/d/"},                           // the same root again: the later replaces the earlier
    });
    scratch.loadSettings("");
    // With no stored text, the temporary folder's volume gets that folder as its work folder and
    // priority 1, and the other volume gets its own root and priority 2. Four entries leave two
    // volumes, and "/" leads although "/d" was given first.
    EXPECT_EQ(listed(scratch), (std::vector<Listed>{{"/", FTemp.string(), true, 1}, {"/d", "/d", true, 2}}));
    EXPECT_EQ(scratch.saveSettings(), "/|" + FTemp.string() + "|true|1;/d|/d|true|2");
    // The map leads from a priority to positions in volumes(), not to roots: position 0 is "/",
    // position 1 is "/d".
    EXPECT_EQ(scratch.volumesByPriority().at(1), std::vector<size_t>{0});
    EXPECT_EQ(scratch.volumesByPriority().at(2), std::vector<size_t>{1});
}

TEST_F(WorkDirectoriesList, TheTemporaryFolderIsTMPDIRElseVarTmp)
{
    {
        // The trailing slash is dropped, so the folder compares equal to the same path written
        // without it.
        KxEnvTest::ScopedEnv tmp("TMPDIR", FTemp.string() + "/");
        EXPECT_EQ(WorkDirectories::temporaryFolder(), FTemp.string());
    }
    // A set variable is not enough: the folder it names must exist, or /var/tmp is used.
    KxEnvTest::ScopedEnv missing("TMPDIR", (FTemp / "missing").string());
    EXPECT_EQ(WorkDirectories::temporaryFolder(), "/var/tmp");
}

// One stored text and the state in which it must leave the volumes "/" and "/d".
struct StoredCase
{
    // Becomes the last part of the gtest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* FName;
    const char* FText;
    std::vector<Listed> FExpected;
};

class StoredSettings : public ::testing::TestWithParam<StoredCase>
{
};

TEST_P(StoredSettings, AreAppliedToThePresentVolumes)
{
    // Pinned because the expected lists name /var/tmp as the default work folder of "/"; the
    // caller's own TMPDIR would change that.
    KxEnvTest::ScopedEnv tmp("TMPDIR", "/var/tmp");
    WorkDirectories scratch;
    scratch.initVolumeList({{"/"}, {"/d"}});
    scratch.loadSettings(GetParam().FText);
    EXPECT_EQ(listed(scratch), GetParam().FExpected);
}

// The state when no entry applies. A case that expects it with a malformed text shows that an
// entry is taken whole or not at all: in "/d|/d/w|false" the valid work folder and flag are
// dropped along with the missing priority.
const std::vector<Listed> Defaults = {{"/", "/var/tmp", true, 1}, {"/d", "/d", true, 2}};

// An entry needs exactly four fields, so a closing "|" after the priority already makes a fifth
// and voids it. The priority follows C notation: 0x10 is 16, 010 is 8, and an empty field is 0. 1a
// is refused for its trailing letter, and 99999999999 because it exceeds the 32-bit limit of
// 2147483647. The flag must be in small letters.
INSTANTIATE_TEST_SUITE_P(
    Texts, StoredSettings,
    ::testing::Values(
        StoredCase{"Empty", "", Defaults},
        StoredCase{"StoredEntryAndAbsentVolume", "/|/srv/tmp|true|1;/x|/x|false|2",
                   {{"/", "/srv/tmp", true, 1}, {"/d", "/d", true, 2}}},
        StoredCase{"Disabled", "/d|/d/work|false|7", {{"/", "/var/tmp", true, 1}, {"/d", "/d/work", false, 7}}},
        StoredCase{"ThreeFields", "/d|/d/w|false", Defaults},
        StoredCase{"FiveFields", "/d|/d/w|false|3|", Defaults},
        StoredCase{"EnabledInCapitals", "/d|/d/w|TRUE|3", Defaults},
        StoredCase{"DigitAndLetter", "/d|/d/w|false|1a", Defaults},
        StoredCase{"Hexadecimal", "/d|/d/w|false|0x10", {{"/", "/var/tmp", true, 1}, {"/d", "/d/w", false, 16}}},
        StoredCase{"Octal", "/d|/d/w|true|010", {{"/", "/var/tmp", true, 1}, {"/d", "/d/w", true, 8}}},
        StoredCase{"EmptyPriority", "/d|/d/w|true|", {{"/", "/var/tmp", true, 1}, {"/d", "/d/w", true, 0}}},
        StoredCase{"LaterEntryWins", "/d|/a|true|3;/d|/b|false|4", {{"/", "/var/tmp", true, 1}, {"/d", "/b", false, 4}}},
        StoredCase{"PriorityOutOfRange", "/d|/d/w|true|99999999999", Defaults}),
    [](const auto& info) { return std::string(info.param.FName); });

TEST_F(WorkDirectoriesList, EntriesOfAbsentVolumesAreNotSavedAgain)
{
    WorkDirectories scratch;
    scratch.initVolumeList({{"/d"}});
    // Saving writes out the volume list, not the text that was loaded. The settings for /x are
    // therefore lost once a run without that volume saves, while those for /d come back unchanged.
    scratch.loadSettings("/x|/x|false|2;/d|/d/w|true|3");
    EXPECT_EQ(scratch.saveSettings(), "/d|/d/w|true|3");
}

TEST_F(WorkDirectoriesList, ScratchFolderNamesStayHiddenAndInsideTheWorkFolder)
{
    WorkDirectories scratch;
    // The name must stay a relative path below the work folder, so outer slashes are cut and a
    // path with ".." gives an empty name. Only the last part gets the leading dot: tmp/scratch/
    // becomes tmp/.scratch.
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {".kestrelix-scratch", ".kestrelix-scratch"},
             {"scratch", ".scratch"},
             {"tmp/scratch/", "tmp/.scratch"},
             {"/abs/.s", "abs/.s"},
             {"../escape", ""},
         }) {
        // One object takes all the names in turn, so the last case also shows that a refused name
        // clears the one set before it instead of leaving abs/.s in force.
        scratch.setScratchDirName(name);
        EXPECT_EQ(scratch.getScratchDirName(), expected) << name;
    }
}

TEST_F(WorkDirectoriesList, TheScratchFolderNameComesFromTheOEMTree)
{
    OEM::Group root;
    WorkDirectories scratch(&root);
    // A tree without the group and value makes the load throw, while a value of the wrong type, as
    // below, returns normally and leaves the name empty. Callers have to handle both.
    EXPECT_THROW(scratch.loadScratchDirName(), std::exception);
    OEM::Group* settings = root.addGroup("Settings", "");
    settings->addValue("ScratchDir", "", OEM::TypedValue(int32_t(5)));
    scratch.loadScratchDirName();
    EXPECT_EQ(scratch.getScratchDirName(), "");  // not a text: tried again next time
    // The number is taken out first, so that the text is the only ScratchDir in the group when the
    // name is loaded again.
    root.group("Settings").removeValue("ScratchDir");
    settings->addValue("ScratchDir", "", OEM::TypedValue(std::string(".kestrelix-scratch")));
    scratch.loadScratchDirName();
    EXPECT_EQ(scratch.getScratchDirName(), ".kestrelix-scratch");
}

TEST_F(WorkDirectoriesList, TheTemporaryFoldersAreCandidatesWhenTheDeviceListHasNoFixedVolume)
{
    // A root file system on LVM, dm-crypt or a disk the program may not read: the device list
    // shows no fixed volume at all.
    KxEnvTest::ScopedEnv tmp("TMPDIR", FTemp.string());
    // A manager without devices, so the volumes found below cannot come from the device list.
    KxEngineTest::MemoryDeviceManager noDisks;
    QM::Quillmark engine(&noDisks);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    WorkDirectories scratch;
    scratch.initVolumeList(engine);
    scratch.loadSettings("");
    // Keyed by work folder because the roots depend on how the machine running the test is
    // mounted.
    std::map<std::string, Listed> byWorkDir;
    for (const Listed& volume : listed(scratch))
        byWorkDir[volume.FWorkDir] = volume;
    // Stops the test here if the entry is missing; operator[] would otherwise insert a blank one
    // and the comparison would blame its fields.
    ASSERT_TRUE(byWorkDir.contains(FTemp.string())) << ::testing::PrintToString(listed(scratch));
    EXPECT_EQ(byWorkDir[FTemp.string()], (Listed{WorkDirectories::temporaryVolume(), FTemp.string(), true, 1}));
    // /var/tmp is a candidate too, on its own volume or as the work folder of the same one.
    if (fs::is_directory("/var/tmp") && Platform::mountPointOf("/var/tmp") != WorkDirectories::temporaryVolume()) {
        // Only a /var/tmp on another volume has an entry of its own, and it then ranks behind the
        // TMPDIR folder.
        ASSERT_TRUE(byWorkDir.contains("/var/tmp"));
        EXPECT_EQ(byWorkDir["/var/tmp"].FPriority, 2);
    }
}

// Gives each test a folder of its own and a WorkDirectories object whose single listed volume is
// that folder.
class WorkFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named after the running test so that tests do not meet in one folder, then emptied,
        // since work files from an earlier run would upset the counts and existence checks.
        FFolder = KxTest::workDir() / ("wf-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        useFolder(FScratch, FFolder);
    }
    // Only builds the path. Whether the folder exists depends on the test, and some put a link or
    // a file there first.
    fs::path scratchFolder() const { return FFolder / ".kx-scratch"; }

    fs::path FFolder;
    WorkDirectories FScratch;
};

TEST_F(WorkFiles, AreCreatedPrivateInAPrivateFolderWithTheirSpaceReserved)
{
    FScratch.prepareScan();
    struct stat folder;
    // lstat does not follow links, so a link in the folder's place could not pass with the mode of
    // its target.
    ASSERT_EQ(::lstat(scratchFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // Size 0 checks that an empty file is a valid request; 300000 is large enough for a missing
    // reservation to show.
    for (uint64_t size : {uint64_t(0), uint64_t(300000)}) {
        // Starts as an error, so the resOK below must have been set by the call.
        ErrorCodes::EResult result = ErrorCodes::resIOError;
        std::unique_ptr<Files::File> file = FScratch.createFile(size, result);
        ASSERT_TRUE(file) << size;
        EXPECT_EQ(result, ErrorCodes::resOK);
        const fs::path path = file->getFileName();
        EXPECT_EQ(path.parent_path(), scratchFolder());
        EXPECT_TRUE(WorkDirectories::isWorkFileName(path.filename().string())) << path;
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(uint64_t(info.st_size), size);
        // st_blocks counts units of 512 bytes, whatever the file system's block size. A sparse
        // file would have the right st_size but too few blocks; 300000 bytes need at least 586 of
        // them.
        EXPECT_GE(uint64_t(info.st_blocks) * 512, size);
    }
}

TEST_F(WorkFiles, APlantedLinkOrAForeignFolderIsNeverUsed)
{
    // Another user's link in a shared temporary folder must not lead work files elsewhere.
    const fs::path elsewhere = FFolder / "elsewhere";
    fs::create_directories(elsewhere);
    // The target is an ordinary folder that this user can write to, so following the link would
    // work. The call can fail only because it refuses the link itself.
    fs::create_directory_symlink(elsewhere, scratchFolder());
    ErrorCodes::EResult result = ErrorCodes::resOK;
    EXPECT_FALSE(FScratch.createFile(10, result));
    EXPECT_EQ(result, ErrorCodes::resAccessDenied);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(FScratch.volumes()[0].SwitchedOff);
    // Switched off for this run only: the stored text keeps the volume enabled.
    EXPECT_EQ(FScratch.saveSettings(), FFolder.string() + "|" + FFolder.string() + "|true|1");

    WorkDirectories open;
    useFolder(open, FFolder / "open");
    fs::create_directories(FFolder / "open/.kx-scratch");
    // Set explicitly, as the mode from creation depends on the umask. This user owns the folder,
    // yet it is refused because group and others can read it.
    fs::permissions(FFolder / "open/.kx-scratch", fs::perms(0755));
    EXPECT_FALSE(open.createFile(10, result));
    EXPECT_EQ(result, ErrorCodes::resAccessDenied);
}

TEST_F(WorkFiles, AVolumeWithoutEnoughFreeSpaceIsPassedForTheNext)
{
    const fs::path second = FFolder / "second";
    fs::create_directories(second);
    WorkDirectories scratch;
    scratch.setScratchDirName(".s");
    scratch.initVolumeList({{FFolder.string()}, {second.string()}});
    scratch.loadSettings(FFolder.string() + "|" + FFolder.string() + "|true|1;" + second.string() + "|" +
                         second.string() + "|true|2");
    // Measured on the real file system, so the need set below, 1 TiB more than this, cannot be met
    // on any machine.
    const uint64_t available = fs::space(FFolder).available;
    ErrorCodes::EResult result = ErrorCodes::resOK;
    // Both lie on one file system here: a need above what it has fails both with 29.
    scratch.setMinimumFreeBytes(available + (uint64_t(1) << 40));
    // Lack of space does not switch a volume off: the same object creates a file as soon as the
    // minimum is lowered.
    EXPECT_FALSE(scratch.createFile(1, result));
    EXPECT_EQ(result, ErrorCodes::resOutOfSpace);
    scratch.setMinimumFreeBytes(0);
    std::unique_ptr<Files::File> file = scratch.createFile(1, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->getFileName()).parent_path(), FFolder / ".s");  // priority 1 first

    scratch.disableVolume(0);
    file = scratch.createFile(1, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->getFileName()).parent_path(), second / ".s");
    scratch.disableVolume(1);
    EXPECT_FALSE(scratch.createFile(1, result));
    // A null file can thus come with resOK, so callers must test the pointer and not the result
    // alone.
    EXPECT_EQ(result, ErrorCodes::resOK);  // every volume off: nothing failed
}

TEST_F(WorkFiles, VolumesOfOnePriorityAreUsedFromARandomStart)
{
    std::vector<std::string> roots;
    std::string text;
    for (int i = 0; i < 3; ++i) {
        const fs::path root = FFolder / ("v" + std::to_string(i));
        fs::create_directories(root);
        roots.push_back(root.string());
        // All three get priority 2, so the priority cannot decide between them.
        text += (i ? ";" : "") + root.string() + "|" + root.string() + "|true|2";
    }
    WorkDirectories scratch;
    scratch.setScratchDirName(".s");
    scratch.initVolumeList({{roots[0]}, {roots[1]}, {roots[2]}});
    scratch.loadSettings(text);
    scratch.setMinimumFreeBytes(0);
    std::set<std::string> used;
    // With an even choice, the chance that 60 files miss one of the three volumes is about 3 *
    // (2/3)^60, less than one in ten thousand million, so a failure here is not bad luck.
    for (int i = 0; i < 60; ++i) {
        ErrorCodes::EResult result;
        std::unique_ptr<Files::File> file = scratch.createFile(0, result);
        ASSERT_TRUE(file);
        used.insert(fs::path(file->getFileName()).parent_path().parent_path().string());
    }
    EXPECT_EQ(used.size(), 3u);
}

TEST_F(WorkFiles, MemoryFileSystemsAreNeverScratch)
{
    if (!privateMounts())
        GTEST_SKIP() << "no mounts here";
    SmallFileSystem ram("wf-ram", 4 << 20);
    KX_REQUIRE_SMALL_FS(ram);
    WorkDirectories scratch;
    useFolder(scratch, ram.path());
    ErrorCodes::EResult result = ErrorCodes::resOK;
    // One byte would easily fit in the 4 MiB, so the refusal comes from the kind of file system
    // and not from its space.
    EXPECT_FALSE(scratch.createFile(1, result));
    EXPECT_EQ(result, ErrorCodes::resAccessDenied);
    EXPECT_TRUE(workFilesIn(ram.path() / ".kx-scratch").empty());
}

TEST_F(WorkFiles, AReservationThatDoesNotFitFailsWith29AndLeavesNothing)
{
    SmallFileSystem small("wf-small", 2 << 20);
    KX_REQUIRE_SMALL_FS(small);
    WorkDirectories scratch;
    useFolder(scratch, small.path());
    // Without this the memory file system would be refused with resAccessDenied before its size
    // mattered.
    scratch.setMemoryFileSystemsAllowed(true);
    ErrorCodes::EResult result = ErrorCodes::resOK;
    // Asks for 16 MiB of a file system of 2 MiB, so the reservation must fail.
    EXPECT_FALSE(scratch.createFile(16 << 20, result));
    EXPECT_EQ(result, ErrorCodes::resOutOfSpace);
    EXPECT_TRUE(workFilesIn(small.path() / ".kx-scratch").empty());
    // Half the file system still fits afterwards, so the failed attempt gave back what it had
    // taken and left the volume switched on.
    EXPECT_TRUE(scratch.createFile(1 << 20, result));
}

TEST_F(WorkFiles, TheChosenFolderComesFirstTheSaveFolderLastAndEachRefusalIsNamed)
{
    const fs::path chosen = FFolder / "chosen";
    const fs::path save = FFolder / "save";
    fs::create_directories(chosen);
    // The save folder does not exist yet, which lets the test tell whether it was touched.
    FScratch.beginScan(chosen.string(), save.string());
    ErrorCodes::EResult result = ErrorCodes::resIOError;
    std::unique_ptr<Files::File> file = FScratch.createFile(1, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->getFileName()).parent_path(), chosen / ".kx-scratch");
    EXPECT_FALSE(fs::exists(save)) << "the save folder is not made a work folder while another takes the file";

    // The chosen folder and the listed volume cannot hold a scratch folder (a file is in the
    // way): the save folder takes the file.
    WorkDirectories blocked;
    useFolder(blocked, FFolder / "listed");
    fs::create_directories(FFolder / "listed");
    // A regular file under the scratch folder's name keeps a folder from being made there, even
    // for a user with every permission.
    writeAll(FFolder / "listed/.kx-scratch", "in the way");
    fs::create_directories(FFolder / "blocked");
    writeAll(FFolder / "blocked/.kx-scratch", "in the way");
    blocked.beginScan((FFolder / "blocked").string(), save.string());
    file = blocked.createFile(1, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->getFileName()).parent_path(), save / ".kx-scratch");

    // Nothing usable: each folder tried, in order, with why it took no file.
    fs::remove_all(save / ".kx-scratch");
    writeAll(save / ".kx-scratch", "in the way");
    // Begins again with the save folder blocked too, so all three candidates are tried: chosen,
    // listed, save.
    blocked.beginScan((FFolder / "blocked").string(), save.string());
    blocked.setMinimumFreeBytes(0);
    EXPECT_FALSE(blocked.createFile(1, result));
    EXPECT_EQ(result, ErrorCodes::resAccessDenied);
    using R = WorkDirectories::ERefusal;
    std::vector<std::pair<std::string, R>> refusals;
    for (const WorkDirectories::Refusal& refusal : blocked.refusals())
        refusals.emplace_back(refusal.FFolder, refusal.FReason);
    EXPECT_EQ(refusals, (std::vector<std::pair<std::string, R>>{{(FFolder / "blocked").string(), R::kNotUsable},
                                                               {(FFolder / "listed").string(), R::kNotUsable},
                                                               {save.string(), R::kNotUsable}}));
    // Asked again without a change: the same refusals, now because they are switched off.
    EXPECT_FALSE(blocked.createFile(1, result));
    // Still three and not six: the list describes the latest call and does not grow from one call
    // to the next.
    EXPECT_EQ(blocked.refusals().size(), 3u);
    // Mended, and the user said so: tried again.
    fs::remove(FFolder / "blocked/.kx-scratch");
    // Mending the folder is not enough, as a refused folder stays switched off until this call.
    // The order then applies again and the chosen folder comes first.
    blocked.retryRefused();
    file = blocked.createFile(1, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->getFileName()).parent_path(), FFolder / "blocked/.kx-scratch");
}

TEST_F(WorkFiles, TooLittleSpaceIsNamedWithTheFreeAndTheNeededBytes)
{
    const uint64_t available = fs::space(FFolder).available;
    FScratch.setMinimumFreeBytes(available + (uint64_t(1) << 40));
    ErrorCodes::EResult result = ErrorCodes::resOK;
    EXPECT_FALSE(FScratch.createFile(1, result));
    EXPECT_EQ(result, ErrorCodes::resOutOfSpace);
    ASSERT_EQ(FScratch.refusals().size(), 1u);
    const WorkDirectories::Refusal refusal = FScratch.refusals().front();
    EXPECT_EQ(refusal.FFolder, FFolder.string());
    EXPECT_EQ(refusal.FReason, WorkDirectories::ERefusal::kNotEnoughSpace);
    // The need is the set minimum itself; the one byte asked for is not added to it.
    EXPECT_EQ(refusal.FNeededBytes, available + (uint64_t(1) << 40));
    // Only checked to be above zero, since other programs may change the free space after it was
    // measured.
    EXPECT_GT(refusal.FAvailableBytes, 0u);
}

TEST_F(WorkFiles, LeftoversOfARunThatDidNotEndAreRemovedFromOwnScratchFoldersOnly)
{
    std::string left;
    {
        // A run that was killed: its hold on the folder ended with it, its work file did not.
        WorkDirectories killed;
        useFolder(killed, FFolder);
        killed.prepareScan();
        ErrorCodes::EResult result;
        // Neither closing the file nor destroying its WorkDirectories deletes it from disk, so it
        // is there for removeLeftovers to find.
        auto file = killed.createFile(5, result);
        ASSERT_TRUE(file);
        left = file->getFileName();
    }
    writeAll(scratchFolder() / "notes.txt", "mine");  // not a work file: stays, and so does its folder
    const fs::path other = FFolder / "other";
    fs::create_directories(other / ".kx-scratch");
    fs::permissions(other / ".kx-scratch", fs::perms(0755));  // not this user's alone
    // The name has the form of a work file, so only the folder's permissions can protect it.
    writeAll(other / ".kx-scratch/QM0123456789ABCDEF", "theirs");
    const fs::path clean = FFolder / "clean";
    fs::create_directories(clean / ".kx-scratch");
    fs::permissions(clean / ".kx-scratch", fs::perms(0700));
    writeAll(clean / ".kx-scratch/QM00000000000000C1", "x");

    WorkDirectories start;
    start.setScratchDirName(".kx-scratch");
    // Takes work folders and adds the scratch folder name itself. The empty path is passed over,
    // and the repeated one gives no second entry.
    const auto removed = start.removeLeftovers({FFolder.string(), other.string(), clean.string(), "", FFolder.string()});
    // Each pair is a scratch folder and the number of files deleted in it. The folder that was
    // refused is absent, not listed with 0.
    EXPECT_EQ(removed, (std::vector<std::pair<std::string, size_t>>{{scratchFolder().string(), 1},
                                                                    {(clean / ".kx-scratch").string(), 1}}));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(scratchFolder() / "notes.txt"));
    EXPECT_TRUE(fs::exists(other / ".kx-scratch/QM0123456789ABCDEF"));
    EXPECT_FALSE(fs::exists(clean / ".kx-scratch"));
}

// While another run holds the folder, a run deletes only the files it created. Once it is the sole
// holder it deletes every work file there, including those of runs that were killed.
TEST_F(WorkFiles, ARunClearsNoScratchFolderThatAnotherLiveRunHoldsAndAtItsEndDeletesOnlyItsOwnFiles)
{
    // Two runs of one user in one scratch folder (a lock is per open folder, so two objects of
    // one process stand for two processes here).
    FScratch.prepareScan();
    ErrorCodes::EResult result;
    std::string firstRunsFile;
    {
        auto file = FScratch.createFile(5, result);
        ASSERT_TRUE(file);
        // The file closes at the end of this block, but the hold belongs to FScratch and lasts, so
        // the file stays protected by its folder and not by being open.
        firstRunsFile = file->getFileName();
    }
    writeAll(scratchFolder() / "QM00000000000000D1", "left by a run that was killed");
    EXPECT_EQ(FScratch.heldScratchFolders(), std::vector<std::string>{scratchFolder().string()});

    std::string secondRunsFile;
    {
        WorkDirectories second;
        useFolder(second, FFolder);
        // Its start: nothing of a held folder goes.
        EXPECT_TRUE(second.removeLeftovers({FFolder.string()}).empty());
        EXPECT_TRUE(fs::exists(firstRunsFile));
        second.prepareScan();
        auto file = second.createFile(7, result);
        ASSERT_TRUE(file);
        secondRunsFile = file->getFileName();
        file.reset();
        // Its end: its own file goes, the first run's and the killed run's stay.
        second.removeScratchDirs();
        EXPECT_FALSE(fs::exists(secondRunsFile));
        EXPECT_TRUE(fs::exists(firstRunsFile));
        EXPECT_TRUE(fs::exists(scratchFolder() / "QM00000000000000D1"));
    }
    // The last run to end clears the folder.
    FScratch.removeScratchDirs();
    // The second object is gone and its hold with it, so this clean-up also takes the killed run's
    // file, which FScratch never created. That leaves the folder empty, and it goes too.
    EXPECT_FALSE(fs::exists(scratchFolder()));
    EXPECT_TRUE(FScratch.heldScratchFolders().empty());
}

TEST_F(WorkFiles, AScratchFolderRemovedByAnotherRunIsMadeAndHeldAgain)
{
    FScratch.prepareScan();
    ErrorCodes::EResult result;
    ASSERT_TRUE(FScratch.createFile(1, result));
    // What a run that does not lock would do (an older version, a user's rm -r).
    fs::remove_all(scratchFolder());
    // A lock belongs to the opened folder and not to its path, so the hold on the deleted one
    // would not protect a new folder of the same name. It has to be taken anew, which the second
    // object below checks.
    auto file = FScratch.createFile(1, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->getFileName()).parent_path(), scratchFolder());
    WorkDirectories other;
    useFolder(other, FFolder);
    EXPECT_TRUE(other.removeLeftovers({FFolder.string()}).empty()) << "the new folder is held";
    EXPECT_TRUE(fs::exists(file->getFileName()));
}

TEST_F(WorkFiles, CleanUpDeletesOnlyWorkFilesAndOnlyEmptyFolders)
{
    FScratch.prepareScan();
    const fs::path folder = scratchFolder();
    // Work files are named QM and 16 capital hexadecimal digits. These names each miss that: small
    // letters, 15 digits, 17 digits, another prefix, and no such form at all.
    const std::vector<std::string> kept = {"QM0123456789abcdef", "QM0123456789ABCDE", "QM0123456789ABCDEF0",
                                           "XM0123456789ABCDEF", "photo.jpg"};
    for (const std::string& name : kept)
        writeAll(folder / name, "x");
    writeAll(folder / "QM0123456789ABCDEF", "x");
    fs::create_directory(folder / "QMFEDCBA9876543210");  // a folder of that form stays
    writeAll(FFolder / "outside", "x");
    // A link with a valid name is no work file either: both it and the file it points to must
    // survive.
    fs::create_symlink(FFolder / "outside", folder / "QM00000000000000AA");

    FScratch.removeScratchDirs();
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(folder / "QM0123456789ABCDEF"));
    EXPECT_TRUE(fs::is_directory(folder / "QMFEDCBA9876543210"));
    EXPECT_TRUE(fs::is_symlink(folder / "QM00000000000000AA"));
    EXPECT_TRUE(fs::exists(FFolder / "outside"));

    // The kept entries held the folder in place above, so the removal of an emptied folder needs a
    // fresh start.
    fs::remove_all(folder);
    FScratch.prepareScan();
    ErrorCodes::EResult result;
    { auto file = FScratch.createFile(5, result); }
    FScratch.removeScratchDirs();
    EXPECT_FALSE(fs::exists(folder));
    // Only the scratch folder goes; the work folder around it belongs to the user and stays.
    EXPECT_TRUE(fs::exists(FFolder));
}

}  // namespace
