// Rules of the flows: which saved files open only after a question or never, and the backup
// target of a chosen path.

#include "Application/ControllerFlowRules.h"

#include "Translation/VariableSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using Application::EOpenVerdict;
using Application::openVerdict;

TEST(ControllerFlowRules, SavedFilesThatCouldRunAskAndDesktopEntriesNeverOpen)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "open-verdicts";
    // Emptied first because the checks on gone.jpg, gone.sh and gone.desktop rely on no such file
    // being there, even after a run that stopped half-way.
    fs::remove_all(folder);
    fs::create_directories(folder);
    struct Case
    {
        const char* FName;
        std::string FContent;
        bool FExecutable;
        EOpenVerdict FVerdict;
    };
    const std::string jpeg("\xFF\xD8\xFF\xE0", 4);
    // In the cat.txt row the literal is split after \x7F because a hex escape takes in the hex
    // digits that follow, and the E of ELF is one. The length 7 is 1 + 3 + 3 bytes.
    const Case cases[] = {
        {"IMG_0001.JPG", jpeg, false, EOpenVerdict::kOpen},
        {"notes.txt", "shopping list", false, EOpenVerdict::kOpen},
        {"empty.txt", "", false, EOpenVerdict::kOpen},
        {"M.txt", "M", false, EOpenVerdict::kOpen},  // too short for a header
        {"run.sh", "echo hi", false, EOpenVerdict::kAsk},
        {"Setup.EXE", "", false, EOpenVerdict::kAsk},
        {"tool.AppImage", "", false, EOpenVerdict::kAsk},
        {"a.run", "", false, EOpenVerdict::kAsk},
        {"a.jar", "", false, EOpenVerdict::kAsk},
        {"a.bat", "", false, EOpenVerdict::kAsk},
        {"a.py", "", false, EOpenVerdict::kAsk},
        {"a.pl", "", false, EOpenVerdict::kAsk},
        {"photo.jpg", jpeg, true, EOpenVerdict::kAsk},  // execute bit
        {"readme", "#!/bin/sh\nrm -rf ~\n", false, EOpenVerdict::kAsk},
        {"cat.txt", std::string("\x7F" "ELF\x02\x01\x01", 7), false, EOpenVerdict::kAsk},
        {"holiday.pdf", "MZ\x90", false, EOpenVerdict::kAsk},
        {"x.desktop", "[Desktop Entry]\nExec=sh -c evil\n", false, EOpenVerdict::kNever},
        {"X.DESKTOP", "", true, EOpenVerdict::kNever},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / c.FName;
        // The stream is a temporary, destroyed at the end of this statement. The bytes are
        // therefore flushed and the file closed before its mode is set and openVerdict() looks at
        // it.
        std::ofstream(file, std::ios::binary) << c.FContent;
        // The mode is set outright in both cases, 0700 or 0600, so the umask of the test run
        // cannot decide whether a row has the execute bit.
        fs::permissions(file, c.FExecutable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(openVerdict(file), c.FVerdict) << c.FName;
    }
    // A saved file that is gone by now is judged by its name.
    EXPECT_EQ(openVerdict(folder / "gone.jpg"), EOpenVerdict::kOpen);
    EXPECT_EQ(openVerdict(folder / "gone.sh"), EOpenVerdict::kAsk);
    EXPECT_EQ(openVerdict(folder / "gone.desktop"), EOpenVerdict::kNever);
    fs::remove_all(folder);
}

// Only the last part of the path counts: the point in my.folder does not stop disk from becoming
// disk.img, while card.2024 has a point of its own and stays. A doubled extension is folded when
// both parts are img, whatever their case. The name .img.img is left alone, as folding it would
// leave nothing but an extension.
TEST(ControllerFlowRules, BackupTargetGetsImgOnlyWhenItsNameHasNoPointAndNeverTwice)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/backup/disk", "/backup/disk.img"},
        {"/home/u/my.folder/disk", "/home/u/my.folder/disk.img"},
        {"/backup/disk.iso", "/backup/disk.iso"},
        {"/backup/card.2024", "/backup/card.2024"},
        {"disk", "disk.img"},
        // Typed over a name the chooser offered with its extension.
        {"/backup/card.img.img", "/backup/card.img"},
        {"/backup/card.IMG.img", "/backup/card.IMG"},
        {"/backup/card.iso.img", "/backup/card.iso.img"},
        {"/backup/.img.img", "/backup/.img.img"},
        {"/backup/a.img", "/backup/a.img"},
    };
    for (const auto& [chosen, target] : cases)
        EXPECT_EQ(Application::backupTargetPath(chosen), target) << chosen;
    // The chooser is offered the name without its image extension.
    const std::pair<const char*, const char*> offered[] = {
        {"card.img", "card"}, {"card.ISO", "card"}, {"card.qmi", "card"}, {".img", ""},
        {"card.2024", "card.2024"}, {"", ""}, {"img", "img"},
    };
    // Offering and completing a name belong together: a stored card.img is offered as card, and
    // backupTargetPath() turns card into card.img again. An ending that is no image extension,
    // such as .2024, stays in the offer, and so does a bare img without a point.
    for (const auto& [stored, offer] : offered)
        EXPECT_EQ(Application::backupNameToOffer(stored), offer) << stored;
}

TEST(ControllerFlowRules, AnImageFitsInTheFreeSpaceAndWhatTheFileItReplacesFrees)
{
    struct Case
    {
        uint64_t FImage, FFree, FReplaced;
        bool FFits;
    };
    // The rule is image <= free + replaced, with equality allowed: 101 fits into 100 + 1 but not
    // into 100 + 0. In the last row 20 MiB free and 40 MiB replaced make 60 MiB, too little for 64
    // MiB. The rows with UINT64_MAX hold the rule at the top of the range.
    const Case cases[] = {
        {100, 100, 0, true}, {101, 100, 0, false}, {101, 100, 1, true}, {0, 0, 0, true},
        {UINT64_MAX, 0, UINT64_MAX, true}, {UINT64_MAX, 1, 0, false}, {64u << 20, 20u << 20, 40u << 20, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Application::imageFits(c.FImage, c.FFree, c.FReplaced), c.FFits)
            << c.FImage << " " << c.FFree << " " << c.FReplaced;
}

TEST(ControllerFlowRules, SaveStepEndsWithNoFilesOnlyAfterAScanThatRanThroughElseSaysWhatHappened)
{
    using Application::ESaveEnding;
    using Application::SaveOutcome;
    struct Case
    {
        size_t FItems;
        ErrorCodes::EResult FScan;
        size_t FFailures;
        bool FAborted;
        ESaveEnding FEnding;
    };
    // With no items the scan's result alone picks the ending. With items the result no longer
    // matters, and the order is: aborted before failures, failures before saved. The row with 2
    // failures and an abort fixes that order, as it ends in kStopped and not in kSummary.
    const Case cases[] = {
        {0, ErrorCodes::resOK, 0, false, ESaveEnding::kNoFilesFound},
        {0, ErrorCodes::resCancelled, 0, false, ESaveEnding::kScanStopped},  // stopped: not "nothing found"
        {0, ErrorCodes::resAccessDenied, 0, false, ESaveEnding::kScanFailed},
        {0, ErrorCodes::resNotFound, 0, false, ESaveEnding::kScanFailed},
        {3, ErrorCodes::resOK, 0, false, ESaveEnding::kSaved},
        {3, ErrorCodes::resCancelled, 0, false, ESaveEnding::kSaved},  // a cancelled scan still saved all it found
        {3, ErrorCodes::resOK, 1, false, ESaveEnding::kSummary},
        {3, ErrorCodes::resOK, 0, true, ESaveEnding::kStopped},
        {3, ErrorCodes::resOK, 2, true, ESaveEnding::kStopped},
    };
    for (const Case& c : cases) {
        SaveOutcome outcome;
        outcome.FItemCount = c.FItems;
        outcome.FScanResult = c.FScan;
        outcome.FAborted = c.FAborted;
        // The failures are left blank, since the ending depends on how many there are and not on
        // what they say.
        outcome.FFailures.resize(c.FFailures);
        EXPECT_EQ(Application::saveEnding(outcome), c.FEnding) << c.FItems << " " << c.FScan;
    }
    // A failing card: files saved only in part, or folders left unread, are told in the message
    // the files saved and failed choose; they alone never make it "Not every file was saved".
    SaveOutcome unreadable;
    // One outcome is built up step by step. The unreadable counts alone leave kSaved, one failure
    // on top makes it kSummary, and the abort on top of both makes it kStopped.
    unreadable.FItemCount = 3;
    unreadable.FUnreadableFiles = 2;
    unreadable.FUnreadableFolderSectors = 4;
    EXPECT_EQ(Application::saveEnding(unreadable), ESaveEnding::kSaved);
    unreadable.FFailures.resize(1);
    EXPECT_EQ(Application::saveEnding(unreadable), ESaveEnding::kSummary);
    unreadable.FAborted = true;
    EXPECT_EQ(Application::saveEnding(unreadable), ESaveEnding::kStopped);
}

TEST(ControllerFlowRules, DeviceNotesTellOnlyWhatTheScanMet)
{
    using Application::SaveOutcome;
    struct Case
    {
        const char* FName;
        std::function<void(SaveOutcome&)> FMet;
        std::vector<std::string> FKeys;
    };
    // The keys are compared as a whole list, so their order counts too: it is the order in which
    // the user reads the sentences. Some fields say nothing alone. FStartBlank needs the search
    // beside it, and FMissingBytes needs files or folders that the device's end really touched.
    const Case cases[] = {
        {"nothing", [](SaveOutcome&) {}, {}},
        {"a blank start that made no search (a card may begin with zeros)",
         [](SaveOutcome& o) { o.FStartBlank = true; }, {}},
        {"an unreadable start and the search",
         [](SaveOutcome& o) { o.FStartUnreadable = o.FSearchedDevice = true; },
         {"DialogSave.StartUnreadableText", "DialogSave.SearchedDeviceText"}},
        {"a blank start and the search",
         [](SaveOutcome& o) { o.FStartBlank = o.FSearchedDevice = true; },
         {"DialogSave.StartBlankText", "DialogSave.SearchedDeviceText"}},
        {"backups taken, a partition lost, the search",
         [](SaveOutcome& o) {
             o.FBackupUnreadable = 1;
             o.FBackupUnusable = 1;
             o.FLostVolumes = 1;
             o.FSearchedDevice = true;
         },
         {"DialogSave.BackupUnreadableText", "DialogSave.BackupUnusableText", "DialogSave.VolumeStartsLostText",
          "DialogSave.SearchedDeviceText"}},
        {"a volume larger than the device, but nothing lies beyond its end (a damaged count, maybe)",
         [](SaveOutcome& o) { o.FMissingBytes = 4096; }, {}},
        {"files and folders beyond the end of a short device",
         [](SaveOutcome& o) {
             o.FMissingBytes = 4096;
             o.FBeyondEnd = {"A.JPG"};
             o.FCutAtEnd = 1;
             o.FFoldersBeyondEnd = 1;
         },
         {"DialogSave.DeviceEndsEarlyText", "DialogSave.BeyondEndFilesText", "DialogSave.CutAtEndText",
          "DialogSave.FoldersBeyondEndText"}},
        {"a file cut by the device's end", [](SaveOutcome& o) { o.FMissingBytes = 4096, o.FCutAtEnd = 2; },
         {"DialogSave.DeviceEndsEarlyText", "DialogSave.CutAtEndText"}},
    };
    for (const Case& c : cases) {
        SaveOutcome outcome;
        c.FMet(outcome);
        EXPECT_EQ(Application::deviceNoteKeys(outcome), c.FKeys) << c.FName;
    }
}

TEST(ControllerFlowRules, SummaryListsTheFirstTwentyFailuresWithTheirResultsAndCountsTheRest)
{
    Application::SaveOutcome outcome;
    outcome.FItemCount = 40;
    outcome.FSavedCount = 13;
    // 13 saved and 27 not saved make up the 40 items, while only 25 failures are listed below.
    // NotSaved and Failed must therefore come from different places, the count and the length of
    // the list.
    outcome.FNotSavedCount = 27;
    // Every third failure has words of its own, which stand for its result.
    for (int i = 0; i < 25; ++i)
        outcome.FFailures.push_back({"F" + std::to_string(i) + ".JPG",
                                     i % 2 ? ErrorCodes::resOutOfSpace : ErrorCodes::resAccessDenied,
                                     i % 3 == 2 ? "work file gone" : ""});
    // The second name is full of template syntax. It must come back from the variables letter for
    // letter, because names on a card are data and not text to expand.
    outcome.FIncomplete = {"CUT.MOV", "$(Saved) ${os.exit()}.jpg"};
    Translation::VariableSet variables;
    // The results in the words the caller gives them.
    const auto wordOf = [](ErrorCodes::EResult result) {
        return result == ErrorCodes::resOutOfSpace ? std::string("no space") : std::string("code ") + std::to_string(result);
    };
    Application::fillSaveSummary(outcome, variables, wordOf);
    EXPECT_EQ(variables.get("Saved"), "13");
    EXPECT_EQ(variables.get("NotSaved"), "27");
    EXPECT_EQ(variables.get("Failed"), "25");
    EXPECT_EQ(variables.get("Incomplete"), "2");
    const std::string& failed = variables.get("FailedFiles");
    // The inner find gives the end of the first line and the outer one the end of the second, so
    // exactly two lines are compared. F0 has an even index and gets the access error, F1 an odd
    // one and gets "no space".
    EXPECT_EQ(failed.substr(0, failed.find('\n', failed.find('\n') + 1)), "F0.JPG: code 5\nF1.JPG: no space");
    EXPECT_NE(failed.find("\nF2.JPG: work file gone\nF3.JPG: no space\n"), std::string::npos) << failed;
    // F19 is the twentieth name, counting from F0. The other 25 - 20 = 5 failures shrink to the
    // line "+5".
    EXPECT_NE(failed.find("F19.JPG: no space\n+5"), std::string::npos);
    EXPECT_EQ(failed.find("F20.JPG"), std::string::npos);
    EXPECT_EQ(variables.get("IncompleteFiles"), "CUT.MOV\n$(Saved) ${os.exit()}.jpg");
    EXPECT_EQ(variables.get("Result"), "code 0");
    // The outcome has no unreadable files, yet both variables are set, to "0" and to an empty
    // text, so a message that names them finds a value.
    EXPECT_EQ(variables.get("Unreadable"), "0");
    EXPECT_EQ(variables.get("UnreadableNote"), "");
}

// The folder a save that cannot write names: the file's own when it is there, else the nearest
// parent that is, never one that was not made.
TEST(ControllerFlowRules, TheFolderOfASaveIsTheNearestThatExists)
{
    const fs::path root = fs::path(::testing::TempDir()) / "existing-folder";
    fs::remove_all(root);
    fs::create_directories(root / "Recovered");
    std::ofstream(root / "plain") << "x";
    // The search climbs from the file's folder until it meets a directory. For the second row it
    // passes Pictures and the dated folder, neither of which was made, and stops at Recovered. It
    // ends at "/" at the latest.
    const std::pair<fs::path, fs::path> cases[] = {
        {root / "Recovered/IMG_0001.JPG", root / "Recovered"},
        {root / "Recovered/2026-12-18 08.33/Pictures/IMG_0001.JPG", root / "Recovered"},
        {root / "missing/deeper/IMG_0001.JPG", root},
        {root / "plain/IMG_0001.JPG", root},  // a file is no folder
        {"/IMG_0001.JPG", "/"},
    };
    for (const auto& [target, folder] : cases)
        EXPECT_EQ(Application::existingFolderOf(target.string()), folder.string()) << target;
    // A bare name has no folder part to climb from, and the answer is empty rather than the
    // current folder.
    EXPECT_EQ(Application::existingFolderOf("IMG_0001.JPG"), "");
    fs::remove_all(root);
}
