// The flows on the real controller and windows, on a generated camera card (FAT32 with tagged
// photos, videos, a script; some deleted, one fragmented): undelete through the wizard's
// image-file row and through the rows of the card's loop device (partition-less, partitioned, and
// an exFAT card), photo recovery, Cancel in the scan and in the save step, the save summary,
// leaving with unsaved files, the device looked up anew, the save folder on the scanned device,
// backup and wipe of loop devices with their refusals. Message boxes are answered by the test
// controller and recorded; every other window is real.

#include "Harness.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "Devices/DeviceFilter.h"
#include "Devices/DeviceManager.h"
#include "Devices/DeviceTypes.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "QM/QuillmarkImpl.h"
#include "QMApp/DeviceJob.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/WorkDirectories.h"
#include "UI/DialogMessage.h"
#include "UI/DialogOptions.h"
#include "UI/DialogProgress.h"
#include "UI/DialogWipeModel.h"
#include "UI/PageSelectDevice.h"
#include "UI/PageSelectMode.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowSetup.h"
#include "Utils/UnicodeConversion.h"

#include "KxTest/ScopedEnv.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/grid.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;
namespace fs = std::filesystem;

namespace FlowsTest
{

/// The card of these tests (64 MiB: FAT32 needs at least about 33), made once per checkout.
const KxTest::GeneratedFixture& cardFixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "app/tests/fixtures/make-card-image.sh", {"64"},
                                     {"mkfs.fat", "mcopy", "mdel", "convert", "exiftool", "ffmpeg"}});
}

fs::path card() { return cardFixture().FFolder; }

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

bool hasMarker(const std::string& text)
{
    return text.find("[UDS:") != std::string::npos || text.find("[UDV:") != std::string::npos ||
           text.find("[RECURSION ERROR") != std::string::npos;
}

struct Message
{
    std::string FText;
    std::string FCaption;
    int FButtons = 0;
    wxWindow* FParent = nullptr;
};

struct FlowController : KxGuiTest::TestControllerOf<KXController>
{
    FlowController() { FOnTick = [this] { noteProgress(); }; }
    ~FlowController() override
    {
        if (WindowSetup* setup = getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }

    /// Recorded; answered by FAnswer, else No to a question and OK to a message. With
    /// FRealQuestions a question is shown in the real message box, which the scenario answers.
    int showMessage(const std::wstring& text, const std::wstring& caption, int buttons, wxWindow* parent) override
    {
        Message message{Utils::toUTF8(text), Utils::toUTF8(caption), buttons, parent};
        EXPECT_FALSE(hasMarker(message.FText) || hasMarker(message.FCaption)) << message.FText;
        FMessages.push_back(message);
        if (FRealQuestions && (buttons & kNo))
            return KXController::showMessage(text, caption, buttons, parent);
        if (FAnswer)
            return FAnswer(message);
        return (buttons & kNo) ? kNo : kOK;
    }
    void handleScanThreadEvent(QMApp::ScanThreadEvent& event) override
    {
        KXController::handleScanThreadEvent(event);
        if (FOnScanEvent)
            FOnScanEvent();
    }
    void onFileSaveStarted(const std::string& source, const std::string& target) override
    {
        KXController::onFileSaveStarted(source, target);
        if (FOnSaveStarted)
            FOnSaveStarted();
    }
    using KXController::fillWipeModel;
    /// The rows, not the scanning dialog, matter here (it has a test of its own).
    void rescanDevices() override { rescanDevicesNow(); }
    bool confirmWipeByModel(const Translation::VariableSet& variables, const std::string& expected) override
    {
        FTypedModelAsked = expected;
        FTypedModelText = translateUTF8("DialogWipe.TypeModelText", variables);
        return FTypeModel ? FTypeModel(expected) : false;
    }

    /// What the running backup or wipe has done so far.
    [[nodiscard]] uint64_t jobBytesDone() const
    {
        const std::unique_ptr<QMApp::DeviceJob>& job = FBackupThread ? FBackupThread : FWipeThread;
        return job ? job->getBytesDone() : 0;
    }
    void noteProgress()
    {
        if (DialogProgress* dialog = getProgressDialog())
            if (FModes.empty() || FModes.back() != dialog->mode())
                FModes.push_back(dialog->mode());
    }
    /// The messages whose caption is the translation of the key.
    [[nodiscard]] size_t count(const std::string& titleKey)
    {
        const std::string title = translateUTF8(titleKey, noVariables());
        size_t n = 0;
        for (const Message& message : FMessages)
            n += message.FCaption == title;
        return n;
    }
    /// The only message of the run is its end: "N files saved in <folder>."
    [[nodiscard]] bool toldOnlyTheSavedFiles()
    {
        return FMessages.size() == 1 && FMessages.front().FCaption == translateUTF8("DialogSave.SavedTitle", noVariables());
    }
    /// How the end of a run starts: the count and the folder of the files saved.
    [[nodiscard]] std::string savedLine()
    {
        const size_t saved = lastSaveOutcome().FSavedCount;
        return std::to_string(saved) + (saved == 1 ? " file" : " files") + " saved in " +
               getCategorySaveDirectory(QMApp::dtcNone) + ".";
    }
    /// The scratch space in the test's folder, as a user would set it.
    void useScratchIn(const fs::path& folder)
    {
        rescanDevicesNow();
        fs::create_directories(folder);
        QMApp::WorkDirectories& work = getWorkDirectories();
        work.initVolumeList({{folder.string()}});
        work.loadSettings(folder.string() + "|" + folder.string() + "|true|1");
        work.setMinimumFreeBytes(0);
    }
    /// The saved file of every item the save step reported, by its name.
    [[nodiscard]] std::map<std::string, fs::path> savedItems() const
    {
        std::map<std::string, fs::path> saved;
        for (const auto& item : getScanResult()->items())
            if (wasSaved(*item))
                saved[item->getTargetFileName()] = item->getWorkFileName();
        return saved;
    }

    std::vector<Message> FMessages;
    bool FRealQuestions = false;
    std::function<int(const Message&)> FAnswer;
    std::function<bool(const std::string&)> FTypeModel;
    std::function<void()> FOnSaveStarted;
    std::function<void()> FOnScanEvent;
    std::string FTypedModelAsked;
    std::string FTypedModelText;
    std::vector<std::string> FModes;
};

void press(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

PageSelectDevice* theDevicePage() { return KXController::instance()->getSetupWindow()->FPageSelectDevice; }

std::function<bool()> showsTheDevicePage()
{
    return [] {
        WindowSetup* setup = KXController::instance()->getSetupWindow();
        return setup->FShownPage == WindowSetup::kPageDevice && setup->FPageSelectDevice &&
               !setup->FPageSelectDevice->FRefillPending;
    };
}

/// Starts the flow of the mode's device job and presses the progress dialog's Cancel once the
/// job has done some bytes (a stop before the first chunk leaves nothing to ask about); true
/// when Cancel was pressed and the flow has ended.
bool runCancelledOnceUnderway(FlowController& controller, const std::string& name)
{
    bool cancelled = false;
    controller.FOnTick = [&] {
        controller.noteProgress();
        if (DialogProgress* dialog = controller.getProgressDialog(); dialog && !cancelled && controller.jobBytesDone() != 0) {
            cancelled = true;
            press(dialog->FCancelButton);
        }
    };
    Scenario(name)
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the end", [&] { return cancelled && !controller.isFlowRunning(); }, 60000)
        .run(90000);
    controller.FOnTick = [&controller] { controller.noteProgress(); };
    return cancelled;
}

/// The flow has run through and the results window shows its rows.
std::function<bool()> flowDone(FlowController& controller)
{
    return [&controller] {
        return !controller.isActionPending() && !controller.isFlowRunning() && controller.getResultWindow() &&
               controller.getResultWindow()->IsShown();
    };
}

/// The image file selected for the next flow, as the device page's image-file row leaves it.
void selectCard(const fs::path& image)
{
    QM::Device* device = QMApp::ControllerModel::addImageFile(image.string());
    ASSERT_NE(device, nullptr);
    QMApp::ControllerModel::setSelectedDevice(device->getIdentifier());
}

/// The deleted entries fls lists, by the name the program gives them (a deleted FAT entry lost
/// its first letter; the camera prefixes are restored).
std::set<std::string> deletedEntriesOfFls(const fs::path& image)
{
    std::set<std::string> names;
    const KxTest::CommandResult listed = KxTest::runCommand("fls -r -p " + KxTest::shellQuote(image.string()));
    std::istringstream lines(listed.FOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("r/r * ", 0) != 0)
            continue;
        std::string name = line.substr(line.find('\t') + 1);
        name = name.substr(name.rfind('/') + 1);
        QMApp::restoreNamePrefix(name);
        names.insert(name);
    }
    return names;
}

const std::string kStartScan = "==== Start Scan ====";

bool isJPEG(const QMApp::ScanResultItem& item)
{
    const FileInf::EFileType type = item.getFileType();
    return type == FileInf::ftExifJPEG || type == FileInf::ftJFIFJPEG || type == FileInf::ftGenericJPEG;
}

}  // namespace FlowsTest

using namespace FlowsTest;

TEST(Flows, UndeleteThroughTheWizardSavesAndListsEveryDeletedEntryAndNewScanReturns)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("fls");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-undelete");
    const fs::path save = KxTest::workDir() / "flow-undelete-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    const fs::path image = card() / "card.img";

    Scenario("undelete")
        .step("undelete", [] { press(wxWindow::FindWindowById(PageSelectMode::kButtonUndeleteId)); })
        .waitFor("the device page", showsTheDevicePage())
        .step("the card through the image-file row", [&] {
            controller.scripted().FFileAnswers.push_back(image.string());
            wxGrid* grid = theDevicePage()->FGridDevices;
            const int row = grid->GetNumberRows() - 1;
            grid->SelectRow(row, false);
            wxGridEvent event(grid->GetId(), wxEVT_GRID_SELECT_CELL, grid, row, 0);
            grid->ProcessWindowEvent(event);
        })
        .waitFor("selected", [&] {
            return !theDevicePage()->FRefillPending && theDevicePage()->FButtonStart->IsEnabled() &&
                   controller.selectedDeviceName().find("card.img") != std::string::npos;
        })
        .step("Start", [&] { press(theDevicePage()->FButtonStart); })
        .waitFor("the results", flowDone(controller), 60000)
        .step("wizard hidden, results shown", [&] {
            EXPECT_FALSE(controller.getSetupWindow()->IsShown());
            EXPECT_EQ(controller.FModes, (std::vector<std::string>{"Undelete", "SaveFiles"}));
        })
        .pause(300)
        .step("the list view decodes nothing; the status bar tells what the scan did", [&] {
            WindowScanResult* window = controller.getResultWindow();
            for (const auto& item : controller.getScanResult()->items())
                EXPECT_EQ(item->getThumbnailState(), isJPEG(*item) ? QMApp::iisIdle : QMApp::iisUnsupported)
                    << item->getTargetFileName();
            window->refreshStatusBar();
            const auto& figures = controller.getLastScanFigures();
            ASSERT_TRUE(figures.has_value());
            EXPECT_GT(figures->FBytesRead, 0u);
            EXPECT_EQ(window->FStatusBar->GetStatusText(0).utf8_string(),
                      "Files found: " + std::to_string(controller.getScanResult()->items().size()));
            EXPECT_EQ(window->FStatusBar->GetStatusText(1).utf8_string().rfind("Read ", 0), 0u)
                << window->FStatusBar->GetStatusText(1);
            EXPECT_NE(window->FStatusBar->GetStatusText(2).utf8_string().find("on average; unreadable blocks: 0"),
                      std::string::npos)
                << window->FStatusBar->GetStatusText(2);
            EXPECT_EQ(window->FOutputFolderLine->GetLabelText().utf8_string(),
                      "Output folder: " + controller.getCategorySaveDirectory(QMApp::dtcNone));
            window->setThumbnailView(true);
        })
        .waitFor("every photo's thumbnail", [&] {
            for (const auto& item : controller.getScanResult()->items())
                if (isJPEG(*item) && item->getThumbnailState() != QMApp::iisLoaded &&
                    item->getThumbnailState() != QMApp::iisFailed)
                    return false;
            return true;
        }, 20000)
        .step("rows, names, bytes, thumbnails", [&] {
            const std::map<std::string, fs::path> rows = controller.savedItems();
            // One row per saved item, each naming its item.
            wxListCtrl* list = controller.getResultWindow()->FList;
            EXPECT_EQ(static_cast<size_t>(list->GetItemCount()), rows.size());
            for (const auto& item : controller.getScanResult()->items()) {
                if (!controller.wasSaved(*item))
                    continue;
                ASSERT_GE(item->FListIndex, 0) << item->getTargetFileName();
                EXPECT_EQ(list->GetItemText(item->FListIndex).utf8_string(), item->getTargetFileName());
            }
            std::set<std::string> names;
            for (const auto& [name, path] : rows)
                names.insert(name);
            EXPECT_EQ(names, deletedEntriesOfFls(image));
            // The deleted files were written in one piece and their clusters stayed free.
            for (const std::string& original : linesOf(card() / "deleted.txt")) {
                // A deleted entry lost its first letter; the program restores the camera prefixes.
                std::string name = original;
                name[0] = '_';
                QMApp::restoreNamePrefix(name);
                ASSERT_TRUE(rows.contains(name)) << name;
                EXPECT_TRUE(bytesOf(rows.at(name)) == bytesOf(card() / "payload" / original)) << name;
                EXPECT_EQ(rows.at(name).parent_path().parent_path().parent_path(), save);
            }
            size_t photos = 0;
            for (const auto& item : controller.getScanResult()->items()) {
                if (!isJPEG(*item))
                    continue;
                ++photos;
                EXPECT_EQ(item->getThumbnailState(), QMApp::iisLoaded) << item->getTargetFileName();
                EXPECT_EQ(item->FThumbnail.GetWidth(), 160);
                EXPECT_EQ(item->FThumbnail.GetHeight(), 120);
            }
            EXPECT_EQ(photos, 4u) << "the four deleted photos";
            EXPECT_TRUE(controller.toldOnlyTheSavedFiles()) << controller.FMessages.front().FCaption;
            EXPECT_EQ(controller.unsavedItemCount(), 0u);
        })
        .step("New Scan", [&] { press(controller.getResultWindow()->FButtonNewScan); })
        .waitFor("back in the wizard", [&] {
            return controller.getResultWindow() == nullptr && controller.getSetupWindow()->IsShown();
        })
        .run(120000);
    EXPECT_TRUE(controller.getScanResult()->items().empty());
    EXPECT_NE(KxAppTest::readText(home.debugLog()).find(kStartScan), std::string::npos);
}

TEST(Flows, PhotoRecoverySavesEveryPhotoPresentOrDeletedByteForByteAndSwitchesOnlyImages)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-photos");
    const fs::path save = KxTest::workDir() / "flow-photos-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModePhotos);
    Scenario("photos")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .run(90000);
    EXPECT_EQ(controller.FModes, (std::vector<std::string>{"RecoverPhoto", "SaveFiles"}));
    EXPECT_TRUE(controller.isCategoryEnabled(QMApp::dtcImage));
    for (QMApp::EDataTypeCategory off : {QMApp::dtcVideo, QMApp::dtcAudio, QMApp::dtcOther})
        EXPECT_FALSE(controller.isCategoryEnabled(off)) << off;
    // One message at the end: how many files and where.
    ASSERT_TRUE(controller.toldOnlyTheSavedFiles()) << controller.FMessages.front().FText;
    EXPECT_GT(controller.lastSaveOutcome().FSavedCount, 0u);
    EXPECT_EQ(controller.FMessages.front().FText.find(controller.savedLine()), 0u) << controller.FMessages.front().FText;
    EXPECT_EQ(controller.FMessages.front().FText.find("incomplete") == std::string::npos,
              controller.lastSaveOutcome().FIncomplete.empty())
        << controller.FMessages.front().FText;
    std::set<std::string> saved;
    for (const auto& [name, path] : controller.savedItems())
        saved.insert(bytesOf(path));
    for (const auto& entry : fs::directory_iterator(card() / "payload")) {
        if (entry.path().extension() == ".JPG") {
            EXPECT_TRUE(saved.contains(bytesOf(entry.path()))) << entry.path().filename();
        }
    }
}

TEST(Flows, CancelInTheScanStillSavesAndCancelInTheSaveSaysWhatWasNotSaved)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-cancel");
    const fs::path save = KxTest::workDir() / "flow-cancel-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModeAllFiles);
    // Cancel as soon as the first file was found: most of the card is still to be read.
    bool cancelled = false;
    controller.FOnScanEvent = [&] {
        DialogProgress* dialog = controller.getProgressDialog();
        if (!cancelled && dialog && dialog->mode() == "RecoverFiles") {
            cancelled = true;
            press(dialog->FCancelButton);
        }
    };
    Scenario("cancel the scan")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .run(90000);
    EXPECT_TRUE(cancelled);
    // The end says the scan was cancelled and how many files it kept, and where. A file the
    // scan was still reading when Cancel came (how many depends on where Cancel fell: none in
    // a fast build, one under the sanitizers) is listed as not saved, its recovery cancelled,
    // and the message is then the summary, with the same first lines.
    ASSERT_EQ(controller.FMessages.size(), 1u);
    const Application::SaveOutcome& outcome = controller.lastSaveOutcome();
    for (const auto& failure : outcome.FFailures)
        EXPECT_EQ(failure.FResult, ErrorCodes::resCancelled) << failure.FName;
    EXPECT_EQ(controller.count(outcome.FFailures.empty() ? "DialogSave.ScanCancelledTitle" : "DialogSave.SummaryTitle"),
              1u)
        << controller.FMessages.front().FCaption;
    EXPECT_EQ(controller.FMessages.front().FText.find("The scan was cancelled before it read the whole device; the files "
                                                      "it found until then are kept.\n" +
                                                      controller.savedLine()),
              0u)
        << controller.FMessages.front().FText;
    // The save step ran after the cancelled scan; what was partly recovered went apart.
    EXPECT_EQ(controller.FModes, (std::vector<std::string>{"RecoverFiles", "SaveFiles"}));
    EXPECT_EQ(controller.getScanResult()->getErrorCode(), ErrorCodes::resCancelled);
    for (const auto& item : controller.getScanResult()->items()) {
        if (!controller.wasSaved(*item) || item->getRecoveryState() != QMApp::irsRecovered)
            continue;
        const fs::path path = item->getWorkFileName();
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(item->isPartial(), path.parent_path().filename() == "Incomplete") << path;
    }
    EXPECT_EQ(controller.unsavedItemCount(), 0u);

    // Cancel while the first file is being saved: the step stops and says what it did.
    controller.FModes.clear();
    controller.FMessages.clear();
    controller.FOnScanEvent = nullptr;
    bool cancelledSave = false;
    controller.FOnSaveStarted = [&] {
        if (!cancelledSave && controller.getProgressDialog()) {
            cancelledSave = true;
            press(controller.getProgressDialog()->FCancelButton);
        }
    };
    Scenario("cancel the save")
        .step("back to the wizard", [&] { controller.getResultWindow()->Close(); })
        .waitFor("the wizard", [&] { return controller.getResultWindow() == nullptr; })
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .run(90000);
    ASSERT_TRUE(cancelledSave);
    EXPECT_EQ(controller.FModes, (std::vector<std::string>{"RecoverFiles", "SaveFiles"}));
    EXPECT_TRUE(controller.lastSaveOutcome().FAborted);
    ASSERT_EQ(controller.count("DialogSave.StoppedTitle"), 1u);
    EXPECT_NE(controller.FMessages.back().FText.find(controller.savedLine() + " Not saved: "), std::string::npos)
        << controller.FMessages.back().FText;
    Translation::VariableSet variables;
    controller.fillEndOfRun(variables);
    EXPECT_EQ(controller.FMessages.back().FText, controller.translateUTF8("DialogSave.StoppedText", variables));
    EXPECT_EQ(controller.lastSaveOutcome().FNotSavedCount, controller.unsavedItemCount());
    EXPECT_GT(controller.unsavedItemCount(), 0u) << "the files not yet saved wait in the scratch space";
    // The save thread runs ahead of the ticks: what it saved before the stop counts as saved.
    size_t savedFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(controller.getCategorySaveDirectory(QMApp::dtcNone)))
        savedFiles += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(savedFiles, controller.lastSaveOutcome().FSavedCount);
}

namespace FlowsTest
{

struct FaultyController : FlowController
{
    void pretendSaveErrors() { FPretendSaveErrors = true; }
};

/// Deletes every work file as the scan ends, before the save step takes them (as a program
/// that clears the scratch folder would).
struct WorkFilesGoneController : FlowController
{
    void scanEnded(ErrorCodes::EResult result) override
    {
        FlowController::scanEnded(result);
        for (const auto& item : getScanResult()->items())
            FDeleted += fs::remove(item->getWorkFileName()) ? 1 : 0;
    }
    size_t FDeleted = 0;
};

size_t countText(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace FlowsTest

TEST(Flows, WithPretendedSaveErrorsTheSummaryCountsTheLoggedFailuresAndLeavingAsks)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-faults");
    const fs::path save = KxTest::workDir() / "flow-faults-saved";
    fs::remove_all(save);
    FaultyController controller;
    controller.pretendSaveErrors();
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModeAllFiles);
    // Out of space and access denied are retried (Yes); other failures stay failures.
    const std::string outOfSpace = controller.translateUTF8("DialogSave.OutOfSpaceTitle", KXController::noVariables());
    const std::string denied = controller.translateUTF8("DialogSave.AccessDeniedTitle", KXController::noVariables());
    controller.FAnswer = [&](const Message& message) {
        if (message.FCaption == outOfSpace || message.FCaption == denied) {
            // Asked by the flow with the progress dialog closed: over the results window.
            EXPECT_TRUE(message.FParent && message.FParent == controller.getResultWindow());
            EXPECT_EQ(controller.getProgressDialog()->IsModal(), false);
            return KXController::kYes;
        }
        return (message.FButtons & KXController::kNo) ? KXController::kNo : KXController::kOK;
    };
    // About three files in a hundred fail: a few runs until one shows a failure.
    size_t loggedBefore = 0;
    for (int run = 0; run < 30 && controller.lastSaveOutcome().FFailures.empty(); ++run) {
        controller.FMessages.clear();
        Scenario("faults")
            .step("Start", [&] { controller.requestPendingAction(); })
            .waitFor("the results", flowDone(controller), 60000)
            .step("failures counted", [&] {
                const std::string log = KxAppTest::readText(home.debugLog());
                const size_t logged = countText(log, "Faking other error");
                const Application::SaveOutcome& outcome = controller.lastSaveOutcome();
                EXPECT_EQ(outcome.FFailures.size(), logged - loggedBefore);
                loggedBefore = logged;
                EXPECT_EQ(controller.count("DialogSave.SummaryTitle"), outcome.FFailures.empty() ? 0u : 1u);
                EXPECT_EQ(controller.unsavedItemCount(), outcome.FFailures.size());
                if (!outcome.FFailures.empty()) {
                    Translation::VariableSet variables;
                    controller.fillEndOfRun(variables);
                    EXPECT_EQ(controller.FMessages.back().FText,
                              controller.translateUTF8("DialogSave.SummaryText", variables));
                }
            })
            .step("leave", [&] {
                controller.FMessages.clear();
                controller.getResultWindow()->Close();
            })
            .step("asked only with unsaved files", [&] {
                const bool unsaved = !controller.lastSaveOutcome().FFailures.empty();
                EXPECT_EQ(controller.count("DialogSave.UnsavedTitle"), unsaved ? 1u : 0u);
                // No: the results stay; a second close with Yes leaves.
                EXPECT_EQ(controller.getResultWindow() != nullptr, unsaved);
                if (unsaved) {
                    // Exit asks the same; No keeps everything.
                    controller.exitApplication();
                    EXPECT_EQ(controller.count("DialogSave.UnsavedTitle"), 2u);
                    ASSERT_NE(controller.getResultWindow(), nullptr);
                    EXPECT_TRUE(controller.getResultWindow()->IsShown());
                    controller.FAnswer = [](const Message&) { return KXController::kYes; };
                    controller.getResultWindow()->Close();
                }
            })
            .waitFor("back in the wizard", [&] { return controller.getResultWindow() == nullptr; })
            .run(90000);
    }
    EXPECT_FALSE(controller.lastSaveOutcome().FFailures.empty()) << "no failure in thirty runs";
    EXPECT_TRUE(controller.getScanResult()->items().empty());
}

TEST(Flows, AWorkFileDeletedBeforeItsSaveIsReportedAsSuchAndLeavingDoesNotAskAboutIt)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-work-files-gone");
    const fs::path save = KxTest::workDir() / "flow-work-files-gone-saved";
    fs::remove_all(save);
    WorkFilesGoneController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-work-files-gone-scratch");
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModeAllFiles);
    Scenario("work files gone")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .step("each file is named with its work file gone, not the device", [&] {
            const Application::SaveOutcome& outcome = controller.lastSaveOutcome();
            ASSERT_GT(controller.FDeleted, 0u);
            EXPECT_EQ(outcome.FSavedCount, 0u);
            const std::string gone = controller.translateUTF8("DialogSave.WorkFileGone", KXController::noVariables());
            size_t goneCount = 0;
            for (const Application::SaveOutcome::Failure& failure : outcome.FFailures) {
                // Files whose recovery failed were never in a work file: they stay as they are.
                if (failure.FResult != ErrorCodes::resCancelled) {
                    EXPECT_EQ(failure.FWhy, gone) << failure.FName;
                    ++goneCount;
                }
            }
            EXPECT_GT(goneCount, 0u);
            ASSERT_FALSE(controller.FMessages.empty());
            const std::string& text = controller.FMessages.back().FText;
            EXPECT_NE(text.find(": " + gone), std::string::npos) << text;
            EXPECT_EQ(text.find(controller.resultText(ErrorCodes::resNotFound)), std::string::npos) << text;
            EXPECT_EQ(controller.unsavedItemCount(), 0u);
        })
        .step("leave", [&] {
            controller.FMessages.clear();
            controller.getResultWindow()->Close();
        })
        .waitFor("back in the wizard", [&] { return controller.getResultWindow() == nullptr; })
        .step("not asked about files that are lost already", [&] {
            EXPECT_EQ(controller.count("DialogSave.UnsavedTitle"), 0u);
        })
        .run(90000);
}

TEST(Flows, AGoneDeviceIsReportedAndASaveFolderOnTheScannedDeviceAsksFirst)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-device");
    const fs::path save = KxTest::workDir() / "flow-device-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");

    // A device the list no longer holds: a message, no window, no scan.
    QMApp::ControllerModel::setSelectedDevice("PD:/devices/virtual/block/kx-none");
    for (int mode : {KXController::kModeUndelete, KXController::kModeBackup, KXController::kModeWipe}) {
        controller.setMode(mode);
        controller.requestPendingAction();
        controller.runPendingAction();
        EXPECT_EQ(controller.count("DialogSave.DeviceGoneTitle"), 1u) << mode;
        EXPECT_EQ(controller.getResultWindow(), nullptr);
        EXPECT_TRUE(controller.scripted().FRequests.empty()) << "no chooser for a gone device";
        controller.FMessages.clear();
    }
    EXPECT_EQ(KxAppTest::readText(home.debugLog()).find(kStartScan), std::string::npos);

    // The save folder inside the card image's own file: the image device holds it.
    selectCard(card() / "card.img");
    QMApp::ControllerModel::setSaveDirectory((card() / "card.img").string());
    controller.setMode(KXController::kModeUndelete);
    controller.requestPendingAction();
    controller.runPendingAction();
    ASSERT_EQ(controller.FMessages.size(), 1u);
    EXPECT_EQ(controller.FMessages[0].FCaption,
              controller.translateUTF8("DialogSave.SaveFolderOnDeviceTitle", KXController::noVariables()));
    EXPECT_EQ(controller.FMessages[0].FButtons, KXController::kYes | KXController::kNo | KXController::kFocusNo);
    EXPECT_EQ(controller.getResultWindow(), nullptr) << "No leaves everything as it was";
    EXPECT_TRUE(controller.getSetupWindow()->IsShown());
}

namespace FlowsTest
{

/// This test program's own mount namespace (once), so that what the tests mount is seen by
/// nobody else and goes with the process.
bool ownMounts()
{
    static const bool own =
        ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

/// A file of random bytes attached as a loop device, listed by the controller (fixed disks
/// shown), optionally with an ext4 volume mounted at a folder.
struct LoopCard
{
    LoopCard(FlowController& controller, const std::string& name, bool mounted)
        : FImage(KxTest::workDir() / (name + ".img")), FMount(KxTest::workDir() / (name + "-mnt"))
    {
        fs::remove(FImage);
        const std::string quoted = KxTest::shellQuote(FImage.string());
        const std::string made = mounted ? "truncate -s 16M " + quoted + " && mkfs.ext4 -q -F " + quoted
                                         : "head -c 8M /dev/urandom > " + quoted;
        if (KxTest::runCommand(made).FExitCode == 0)
            attach(controller, mounted);
    }
    /// An existing image, attached (its partitions scanned when asked) and listed, not mounted.
    struct Existing
    {
        fs::path FImage;
        bool FPartitions = false;
        bool FReadOnly = false;  ///< attached read-only, as a card with its lock switch on
    };
    LoopCard(FlowController& controller, const Existing& image) : FImage(image.FImage)
    {
        attach(controller, false, image.FPartitions, image.FReadOnly);
    }
    void attach(FlowController& controller, bool mounted, bool partitions = false, bool readOnly = false)
    {
        FLoop = std::make_unique<KxTest::LoopDevice>(FImage, partitions, readOnly);
        if (!FLoop->valid())
            return;
        (void)KxTest::runCommand("udevadm settle -t 5 2>/dev/null");
        if (mounted) {
            (void)::umount2(FMount.c_str(), MNT_DETACH);
            fs::create_directories(FMount);
            if (::mount(FLoop->device().c_str(), FMount.c_str(), "ext4", 0, nullptr) != 0)
                return;
            FMounted = true;
        }
        controller.setShowAllDevices(true);
        controller.rescanDevicesNow();
        FIdentifier = "PD:/devices/virtual/block/" + FLoop->device().substr(5);
        if (controller.findDevice(FIdentifier) && controller.findDevice(FIdentifier)->getIdentifier() == FIdentifier)
            QMApp::ControllerModel::setSelectedDevice(FIdentifier);
        else
            FIdentifier.clear();
    }
    ~LoopCard()
    {
        if (FMounted)
            (void)::umount2(FMount.c_str(), MNT_DETACH);
    }
    [[nodiscard]] bool ready() const { return !FIdentifier.empty(); }

    fs::path FImage;
    fs::path FMount;
    std::unique_ptr<KxTest::LoopDevice> FLoop;
    std::string FIdentifier;
    bool FMounted = false;
};

#define KX_REQUIRE_LOOP_ROOT()                                                  \
    do {                                                                        \
        if (::geteuid() != 0 || !KxTest::loopDevicesAvailable())                \
            GTEST_SKIP() << "loop devices and mounts need root";                \
        if (!ownMounts())                                                       \
            GTEST_SKIP() << "no mount namespace of our own";                    \
    } while (0)

}  // namespace FlowsTest

TEST(Flows, BackupRefusesAFolderAndATargetOnTheSourceThenWritesTheImage)
{
    KX_REQUIRE_LOOP_ROOT();
    KX_REQUIRE_TOOL("mkfs.ext4");
    FreshHome home("flow-backup");
    FlowController controller;
    LoopCard source(controller, "flow-backup-source", true);
    if (!source.ready())
        GTEST_SKIP() << "no loop device with a mounted volume";
    // A folder with a point in its name on a tmpfs (outside the source).
    const fs::path target = fs::path("/dev/shm") / ("kx-flow-backup-" + std::to_string(::getpid())) / "my.folder";
    fs::remove_all(target.parent_path());
    fs::create_directories(target / "taken.img");
    // A longer file where the image goes: replaced, not overwritten in part.
    KxAppTest::writeText(target / "disk.img", std::string(20u << 20, 'x'));
    struct Remove
    {
        fs::path FPath;
        ~Remove() { fs::remove_all(FPath); }
    } remove{target.parent_path()};

    auto& answers = controller.scripted().FFileAnswers;
    answers.push_back((target / "taken.img").string());  // an existing folder
    answers.push_back((source.FMount / "disk").string());  // on the device being copied
    answers.push_back((target / "disk").string());
    controller.FAnswer = [](const Message&) { return KXController::kYes; };  // replace disk.img
    controller.setMode(KXController::kModeBackup);
    Scenario("backup")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the image", [&] {
            return !controller.isActionPending() && !controller.isFlowRunning() && !controller.FModes.empty();
        }, 60000)
        .run(90000);
    EXPECT_EQ(controller.FModes, std::vector<std::string>{"Backup"});
    EXPECT_EQ(controller.count("DialogBackup.FolderChosenTitle"), 1u);
    EXPECT_EQ(controller.count("DialogBackup.FileOnSourceDeviceTitle"), 1u);
    ASSERT_EQ(controller.count("DialogBackup.ImageFileExistsTitle"), 1u);
    EXPECT_EQ(controller.FMessages[2].FText.find((target / "disk.img").string() + " exists already. Replace it with the "
                                                                                  "image of " + source.FLoop->device()),
              0u)
        << controller.FMessages[2].FText;
    EXPECT_EQ(controller.count("DialogBackup.FailedTitle"), 0u);
    // The end says where the image is and how large it is.
    ASSERT_EQ(controller.count("DialogBackup.DoneTitle"), 1u);
    EXPECT_EQ(controller.FMessages.back().FText, "The image of " + source.FLoop->device() + " is saved as " +
                                                     (target / "disk.img").string() +
                                                     " (16 MiB). The device was only read.");
    EXPECT_EQ(controller.scripted().FRequests.size(), 3u);
    // The device page's filters, which GTK matches with case.
    EXPECT_NE(controller.scripted().FRequests.back().FDetail.find("*.img;*.IMG;*.iso;*.ISO;*.qmi;*.QMI"),
              std::string::npos);
    Configuration::Group* values = controller.getConfiguration();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->value("SavePath")->asString(), target.string());
    EXPECT_EQ(values->value("SaveFile")->asString(), "disk.img");
    EXPECT_TRUE(bytesOf(target / "disk.img") == bytesOf(source.FLoop->device()));
    EXPECT_TRUE(fs::is_directory(target / "taken.img"));
    EXPECT_EQ(controller.getSetupWindow()->FRequestedPage, WindowSetup::kPageMode);
}

namespace FlowsTest
{

/// Picks the device page's row of the device, as a click does.
void clickRowOf(const std::string& identifier)
{
    wxGrid* grid = theDevicePage()->FGridDevices;
    for (int row = 0; row + 1 < grid->GetNumberRows(); ++row) {
        if (grid->GetCellValue(row, 0).utf8_string() != identifier)
            continue;
        grid->SelectRow(row, false);
        wxGridEvent event(grid->GetId(), wxEVT_GRID_SELECT_CELL, grid, row, 0);
        grid->ProcessWindowEvent(event);
        return;
    }
    ADD_FAILURE() << "no row for " << identifier;
}

/// Undelete from the mode page through the device's row, the results checked against the list,
/// then New Scan; answers the saved files by name.
std::map<std::string, fs::path> undeleteThroughTheRowOf(FlowController& controller, const std::string& identifier)
{
    std::map<std::string, fs::path> saved;
    controller.FMessages.clear();
    controller.FModes.clear();
    Scenario("undelete on " + identifier)
        .waitFor("the mode page", [] {
            return KXController::instance()->getSetupWindow()->FShownPage == WindowSetup::kPageMode;
        })
        .step("undelete", [] { press(wxWindow::FindWindowById(PageSelectMode::kButtonUndeleteId)); })
        .waitFor("the device page", showsTheDevicePage())
        .step("the loop device's row", [&] { clickRowOf(identifier); })
        .waitFor("selected", [&] {
            return !theDevicePage()->FRefillPending && theDevicePage()->FButtonStart->IsEnabled() &&
                   controller.selectedDeviceName() == identifier;
        })
        .step("Start", [&] { press(theDevicePage()->FButtonStart); })
        .waitFor("the results", flowDone(controller), 60000)
        .step("listed", [&] {
            EXPECT_EQ(controller.FModes, (std::vector<std::string>{"Undelete", "SaveFiles"}));
            saved = controller.savedItems();
            EXPECT_EQ(static_cast<size_t>(controller.getResultWindow()->FList->GetItemCount()), saved.size());
            EXPECT_TRUE(controller.toldOnlyTheSavedFiles()) << controller.FMessages.front().FCaption;
        })
        .step("New Scan", [&] { press(controller.getResultWindow()->FButtonNewScan); })
        .waitFor("back in the wizard", [&] {
            return controller.getResultWindow() == nullptr && controller.getSetupWindow()->IsShown();
        })
        .run(90000);
    return saved;
}

std::string namesOf(const std::map<std::string, fs::path>& saved)
{
    std::string names;
    for (const auto& [name, path] : saved)
        names += name + " ";
    return names;
}

/// Every file deleted from the card was saved byte for byte (written in one piece, its clusters
/// left free); a deleted FAT entry lost its first letter, the camera prefixes are restored.
void expectTheCardsDeletedFiles(const std::map<std::string, fs::path>& undeleted)
{
    for (const std::string& original : linesOf(card() / "deleted.txt")) {
        std::string name = original;
        name[0] = '_';
        QMApp::restoreNamePrefix(name);
        ASSERT_TRUE(undeleted.contains(name)) << name << " among " << namesOf(undeleted);
        EXPECT_TRUE(bytesOf(undeleted.at(name)) == bytesOf(card() / "payload" / original)) << name;
    }
}

}  // namespace FlowsTest

TEST(Flows, OnTheCardsLoopDeviceUndeleteAndPhotoRecoverySaveByteForByteAndOnlyRead)
{
    KX_REQUIRE_LOOP_ROOT();
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-loop-card");
    const fs::path save = KxTest::workDir() / "flow-loop-card-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    const std::string before = bytesOf(card() / "card.img");
    // The whole disk, without a partition table: the FAT32 volume starts at its first sector.
    LoopCard loop(controller, LoopCard::Existing{card() / "card.img"});
    ASSERT_TRUE(loop.ready());

    const std::map<std::string, fs::path> undeleted = undeleteThroughTheRowOf(controller, loop.FIdentifier);
    expectTheCardsDeletedFiles(undeleted);

    controller.FModes.clear();
    controller.FMessages.clear();
    QMApp::ControllerModel::setSelectedDevice(loop.FIdentifier);
    controller.setMode(KXController::kModePhotos);
    std::set<std::string> photos;
    Scenario("photos")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .step("listed", [&] {
            for (const auto& [name, path] : controller.savedItems())
                photos.insert(bytesOf(path));
            EXPECT_EQ(static_cast<size_t>(controller.getResultWindow()->FList->GetItemCount()),
                      controller.savedItems().size());
        })
        .step("New Scan", [&] { press(controller.getResultWindow()->FButtonNewScan); })
        .waitFor("back in the wizard", [&] { return controller.getResultWindow() == nullptr; })
        .run(90000);
    EXPECT_EQ(controller.FModes, (std::vector<std::string>{"RecoverPhoto", "SaveFiles"}));
    for (const auto& entry : fs::directory_iterator(card() / "payload"))
        if (entry.path().extension() == ".JPG")
            EXPECT_TRUE(photos.contains(bytesOf(entry.path()))) << entry.path().filename();
    EXPECT_TRUE(bytesOf(card() / "card.img") == before) << "the card is only read";
}

TEST(Flows, UndeleteOnAPartitionedCardsWholeDiskRowFindsTheVolumeInItsPartition)
{
    KX_REQUIRE_LOOP_ROOT();
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("sfdisk");
    KX_REQUIRE_FIXTURE(cardFixture());
    // The card's volume in the first partition of an MBR, at 1 MiB, as cameras format them.
    const fs::path image = KxTest::workDir() / "flow-partitioned.img";
    const std::string quoted = KxTest::shellQuote(image.string());
    ASSERT_EQ(KxTest::runCommand("rm -f " + quoted + " && truncate -s 66M " + quoted +
                                 " && echo 'start=2048, type=c' | sfdisk -q " + quoted + " && dd if=" +
                                 KxTest::shellQuote((card() / "card.img").string()) + " of=" + quoted +
                                 " bs=1M seek=1 conv=notrunc status=none")
                  .FExitCode,
              0);
    FreshHome home("flow-partitioned");
    const fs::path save = KxTest::workDir() / "flow-partitioned-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    LoopCard loop(controller, LoopCard::Existing{image, true});
    ASSERT_TRUE(loop.ready());
    const std::map<std::string, fs::path> undeleted = undeleteThroughTheRowOf(controller, loop.FIdentifier);
    expectTheCardsDeletedFiles(undeleted);
}

TEST(Flows, UndeleteOnAnExfatCardsLoopDeviceSavesTheDeletedFilesByteForByte)
{
    KX_REQUIRE_LOOP_ROOT();
    KX_REQUIRE_TOOL("mkfs.exfat");
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    // Photos and a video copied through an exFAT driver, three of them deleted again.
    const fs::path image = KxTest::workDir() / "flow-exfat.img";
    const fs::path mountPoint = KxTest::workDir() / "flow-exfat-mnt";
    const fs::path payload = card() / "payload";
    const std::vector<std::string> deleted = {"IMG_0003.JPG", "IMG_0008.JPG", "MVI_0001.MP4"};
    fs::remove(image);
    fs::create_directories(mountPoint);
    const std::string quotedImage = KxTest::shellQuote(image.string());
    const std::string quotedMount = KxTest::shellQuote(mountPoint.string());
    std::string fill = "mkdir -p " + quotedMount + "/DCIM && cp";
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG", "IMG_0008.JPG",
                             "MVI_0001.MP4", "NOTES.TXT"})
        fill += " " + KxTest::shellQuote((payload / name).string());
    fill += " " + quotedMount + "/DCIM && sync && rm";
    for (const std::string& name : deleted)
        fill += " " + quotedMount + "/DCIM/" + name;
    // exFAT through FUSE on a loop device (the kernel may lack the driver); always detached.
    const std::string made = "truncate -s 32M " + quotedImage + " && mkfs.exfat -L KXEXFAT " + quotedImage +
                             " >/dev/null && l=$(losetup -f --show " + quotedImage + ") || exit 1; s=1; " +
                             "if mount.exfat-fuse -o sync $l " + quotedMount + "; then " + fill +
                             " && s=0; sync; umount " + quotedMount + " || umount -l " + quotedMount +
                             "; fi; losetup -d $l; exit $s";
    const KxTest::CommandResult result = KxTest::runCommand(made + " 2>&1");
    if (result.FExitCode != 0)
        GTEST_SKIP() << "no exFAT card: " << result.FOutput;

    FreshHome home("flow-exfat");
    const fs::path save = KxTest::workDir() / "flow-exfat-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    LoopCard loop(controller, LoopCard::Existing{image});
    ASSERT_TRUE(loop.ready());
    const std::map<std::string, fs::path> undeleted = undeleteThroughTheRowOf(controller, loop.FIdentifier);
    // exFAT keeps the whole name of a deleted entry.
    for (const std::string& name : deleted) {
        ASSERT_TRUE(undeleted.contains(name)) << name << " among " << namesOf(undeleted);
        EXPECT_TRUE(bytesOf(undeleted.at(name)) == bytesOf(payload / name)) << name;
    }
}

TEST(Flows, WipeRefusesTheSystemDiskAndTheSaveFolderAndWantsTheModelTyped)
{
    KX_REQUIRE_LOOP_ROOT();
    KX_REQUIRE_TOOL("mkfs.ext4");
    FreshHome home("flow-wipe");
    FlowController controller;
    controller.setMode(KXController::kModeWipe);
    const auto wipe = [&controller] {
        controller.FMessages.clear();
        controller.FModes.clear();
        Scenario("wipe")
            .step("Start", [&] { controller.requestPendingAction(); })
            .waitFor("the end", [&] { return !controller.isActionPending() && !controller.isFlowRunning(); }, 60000)
            .run(90000);
    };

    // The disk that holds "/", when this machine lists one.
    controller.setShowAllDevices(true);
    controller.rescanDevicesNow();
    for (QM::Device* device : controller.devices()) {
        if (device->getDeviceClass() == Devices::dcPhysical && device->containsPath("/")) {
            QMApp::ControllerModel::setSelectedDevice(device->getIdentifier());
            wipe();
            EXPECT_EQ(controller.count("DialogWipe.RefusedTitle"), 1u) << device->getIdentifier();
            EXPECT_EQ(controller.count("DialogWipe.ConfirmationTitle"), 0u);
            EXPECT_NE(controller.FMessages.front().FText.find("running system"), std::string::npos)
                << controller.FMessages.front().FText;
            break;
        }
    }

    // A card that holds the save folder.
    {
        LoopCard holder(controller, "flow-wipe-holder", true);
        if (!holder.ready())
            GTEST_SKIP() << "no loop device with a mounted volume";
        QMApp::ControllerModel::setSaveDirectory((holder.FMount / "Recovered").string());
        wipe();
        EXPECT_EQ(controller.count("DialogWipe.RefusedTitle"), 1u);
        EXPECT_EQ(controller.count("DialogWipe.ConfirmationTitle"), 0u);
        EXPECT_TRUE(controller.FTypedModelAsked.empty());
    }
    QMApp::ControllerModel::setSaveDirectory((KxTest::workDir() / "flow-wipe-saved").string());
    // A mounted card: the question says where (answered No).
    {
        LoopCard mounted(controller, "flow-wipe-mounted", true);
        ASSERT_TRUE(mounted.ready());
        wipe();
        ASSERT_EQ(controller.count("DialogWipe.ConfirmationTitle"), 1u);
        EXPECT_NE(controller.FMessages.front().FText.find("Mounted at: " + mounted.FMount.string()), std::string::npos)
            << controller.FMessages.front().FText;
    }

    LoopCard card(controller, "flow-wipe-card", false);
    ASSERT_TRUE(card.ready());
    const std::string node = card.FLoop->device();
    const std::string before = bytesOf(card.FImage);
    // No to the first question, then a wrong model: nothing is written.
    wipe();
    ASSERT_EQ(controller.count("DialogWipe.ConfirmationTitle"), 1u);
    // The question names the device by its node, its size and where it is mounted, never by
    // the program's own identifier.
    const std::string question = controller.FMessages.front().FText;
    for (const std::string& part : {node, std::string("8.0 MiB"), std::string("not mounted")})
        EXPECT_NE(question.find(part), std::string::npos) << part << " in: " << question;
    EXPECT_EQ(question.find("PD:"), std::string::npos) << question;
    EXPECT_TRUE(controller.FTypedModelAsked.empty());
    controller.FAnswer = [](const Message&) { return KXController::kYes; };
    controller.FTypeModel = [](const std::string&) { return false; };
    wipe();
    EXPECT_EQ(controller.FTypedModelAsked, "WIPE") << "a loop device has no model";
    EXPECT_FALSE(hasMarker(controller.FTypedModelText)) << controller.FTypedModelText;
    // No empty "Model:" line: the text begins with the size.
    EXPECT_EQ(controller.FTypedModelText.find("Size: 8.0 MiB\n"), 0u) << controller.FTypedModelText;
    EXPECT_EQ(controller.FTypedModelText.find("Model:"), std::string::npos) << controller.FTypedModelText;
    EXPECT_NE(controller.FTypedModelText.find("Device: " + node + "\n"), std::string::npos)
        << controller.FTypedModelText;
    EXPECT_EQ(controller.FTypedModelText.find("PD:"), std::string::npos) << controller.FTypedModelText;
    EXPECT_TRUE(controller.FModes.empty());
    EXPECT_TRUE(bytesOf(card.FImage) == before);
    // Typed: the device reads all zeros, and the user is told so.
    controller.FTypeModel = [](const std::string& expected) { return expected == "WIPE"; };
    wipe();
    EXPECT_EQ(controller.FModes, std::vector<std::string>{"Wipe"});
    EXPECT_EQ(controller.count("DialogWipe.FailedTitle"), 0u);
    ASSERT_EQ(controller.count("DialogWipe.DoneTitle"), 1u);
    EXPECT_EQ(controller.FMessages.back().FText,
              node + " (8.0 MiB) is overwritten with zeros from its first to its last block. To use it again, make a "
                     "partition and format it.");
    EXPECT_TRUE(bytesOf(card.FImage) == std::string(8u << 20, '\0'));
}

// The typed confirmation names a device's model in a line of its own, and has none for a
// device without one.
TEST(Flows, TheWipeConfirmationHasAModelLineOnlyForADeviceWithAModel)
{
    FreshHome home("flow-wipe-model-line");
    FlowController controller;
    const std::pair<const char*, const char*> cases[] = {
        {"SanDisk Extreme", "Model: SanDisk Extreme\nSize: 1.0 KiB\nDevice: /dev/sdz\n"},
        {"", "Size: 1.0 KiB\nDevice: /dev/sdz\n"},
    };
    for (const auto& [model, begins] : cases) {
        Translation::VariableSet variables;
        variables.set("DeviceSize", 1024);
        variables.set("UniquePath", "/dev/sdz");
        variables.set("MountPoint", "not mounted");
        controller.fillWipeModel(variables, model);
        const std::string text = controller.translateUTF8("DialogWipe.TypeModelText", variables);
        EXPECT_EQ(text.find(begins), 0u) << text;
    }
}

TEST(Flows, AWipeStoppedWithCancelSaysHowMuchWasOverwrittenAndThatThePartitionTableIsGone)
{
    KX_REQUIRE_LOOP_ROOT();
    FreshHome home("flow-wipe-cancel");
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory((KxTest::workDir() / "flow-wipe-cancel-saved").string());
    // Large enough (sparse until written) that Cancel comes long before the end.
    const fs::path image = KxTest::workDir() / "flow-wipe-cancel.img";
    fs::remove(image);
    ASSERT_EQ(KxTest::runCommand("truncate -s 4G " + KxTest::shellQuote(image.string())).FExitCode, 0);
    struct Remove
    {
        fs::path FPath;
        ~Remove() { fs::remove(FPath); }
    } remove{image};
    LoopCard card(controller, LoopCard::Existing{image});
    ASSERT_TRUE(card.ready());
    controller.setMode(KXController::kModeWipe);
    controller.FAnswer = [](const Message&) { return KXController::kYes; };
    controller.FTypeModel = [](const std::string& expected) { return expected == "WIPE"; };
    ASSERT_TRUE(runCancelledOnceUnderway(controller, "wipe, cancelled"));
    ASSERT_EQ(controller.count("DialogWipe.StoppedTitle"), 1u);
    const std::string text = controller.FMessages.back().FText;
    EXPECT_NE(text.find("Wiping " + card.FLoop->device() + " was stopped after "), std::string::npos) << text;
    EXPECT_NE(text.find(" of 4.0 GiB had been overwritten with zeros. Its partition table is gone"), std::string::npos)
        << text;
    EXPECT_EQ(text.find(" 0 bytes of"), std::string::npos) << text;
    EXPECT_EQ(text.find("resCancelled"), std::string::npos) << text;
}

// A device that cannot be written (a read-only loop device, as a card with its lock switch on):
// the wipe page greys Start and says why; a wipe started all the same (the switch turned after
// Start) writes nothing and says so, never that the partition table is gone.
TEST(Flows, AReadOnlyDeviceIsNotOfferedForWipingAndAWipeOfItSaysNothingWasWritten)
{
    KX_REQUIRE_LOOP_ROOT();
    FreshHome home("flow-wipe-read-only");
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory((KxTest::workDir() / "flow-wipe-read-only-saved").string());
    const fs::path image = KxTest::workDir() / "flow-wipe-read-only.img";
    ASSERT_EQ(KxTest::runCommand("head -c 8M /dev/urandom > " + KxTest::shellQuote(image.string())).FExitCode, 0);
    const std::string before = bytesOf(image);
    LoopCard card(controller, LoopCard::Existing{image, false, true});
    ASSERT_TRUE(card.ready());
    const std::string node = card.FLoop->device();
    controller.setMode(KXController::kModeWipe);
    WindowSetup* wizard = controller.getSetupWindow();
    std::string reason;
    Scenario("the wipe page")
        .step("to the device page", [&] { wizard->FRequestedPage = WindowSetup::kPageDevice; })
        .waitFor("the device page", showsTheDevicePage())
        .step("the read-only row", [&] { clickRowOf(card.FIdentifier); })
        .waitFor("picked", [&] { return controller.selectedDeviceName() == card.FIdentifier; })
        .step("Start is off and says why", [&] {
            EXPECT_FALSE(theDevicePage()->FButtonStart->IsEnabled());
            ASSERT_TRUE(theDevicePage()->FLabelStartOff->IsShown());
            wxString line = theDevicePage()->FLabelStartOff->GetLabelText();
            line.Replace("\n", " ");
            reason = line.utf8_string();
        })
        .run();
    EXPECT_EQ(reason, controller.translateUTF8("PageSelectDevice.StartOff.ReadOnly", KXController::noVariables()));
    EXPECT_NE(reason.find("cannot be written"), std::string::npos) << reason;

    controller.FAnswer = [](const Message&) { return KXController::kYes; };
    controller.FTypeModel = [](const std::string& expected) { return expected == "WIPE"; };
    Scenario("wipe all the same")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the end", [&] { return !controller.isActionPending() && !controller.isFlowRunning(); }, 60000)
        .run(90000);
    ASSERT_EQ(controller.count("DialogWipe.NotStartedTitle"), 1u);
    EXPECT_EQ(controller.count("DialogWipe.FailedTitle") + controller.count("DialogWipe.StoppedTitle"), 0u);
    EXPECT_EQ(controller.FMessages.back().FText,
              "The wipe did not start: nothing was written to " + node + ". " +
                  controller.resultText(ErrorCodes::resReadOnly));
    EXPECT_TRUE(bytesOf(image) == before);
}

TEST(Flows, NoToTheScratchSpaceQuestionCancelsTheScanOnceAndTheSaveStepStillRuns)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-scratch-faults");
    const fs::path save = KxTest::workDir() / "flow-scratch-faults-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    controller.getWorkDirectories().setPretendErrors(true);
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModeAllFiles);
    const std::set<std::string> questions = {
        controller.translateUTF8("DialogScan.WorkFolderFullTitle", KXController::noVariables()),
        controller.translateUTF8("DialogScan.NoWorkFolderTitle", KXController::noVariables())};
    // About two work files in a hundred fail: a few runs until one asks.
    size_t asked = 0;
    for (int run = 0; run < 30 && asked == 0; ++run) {
        controller.FMessages.clear();
        controller.FModes.clear();
        Scenario("scratch faults")
            .step("Start", [&] { controller.requestPendingAction(); })
            .waitFor("the results", flowDone(controller), 60000)
            .step("leave", [&] {
                controller.FAnswer = [](const Message&) { return KXController::kYes; };
                controller.getResultWindow()->Close();
                controller.FAnswer = nullptr;
            })
            .waitFor("back in the wizard", [&] { return controller.getResultWindow() == nullptr; })
            .run(90000);
        for (const Message& message : controller.FMessages)
            asked += questions.contains(message.FCaption) && message.FButtons == (KXController::kYes | KXController::kNo);
        if (asked > 0) {
            EXPECT_EQ(asked, 1u) << "one question a flow";
            EXPECT_EQ(controller.FModes, (std::vector<std::string>{"RecoverFiles", "SaveFiles"}));
            EXPECT_EQ(controller.lastSaveOutcome().FScanResult, ErrorCodes::resCancelled);
        }
    }
    EXPECT_GT(asked, 0u) << "no scratch-space question in thirty runs";
}

TEST(Flows, AFatalErrorStopsTheRunningScanBeforeTheExit)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-fatal");
    const auto started = std::chrono::steady_clock::now();
    const KxAppTest::ChildResult child = KxAppTest::runSelf("FlowsChild.DISABLED_FatalErrorDuringAScan", {});
    EXPECT_EQ(child.FExitCode, 1) << child.FOutput;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10 + 20));
    const std::string log = KxAppTest::readText(home.debugLog());
    EXPECT_NE(log.find("Stopping the running workers before the exit"), std::string::npos) << log;
    EXPECT_NE(log.find("Every worker stopped before the exit"), std::string::npos) << log;
}

TEST(FlowsChild, DISABLED_FatalErrorDuringAScan)
{
    FlowController controller;
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    selectCard(card() / "card.img");
    controller.setScanMode(QMApp::smContentOverlapping);
    controller.startScan();
    ASSERT_TRUE(controller.isScanning());
    controller.fatalError(std::string("Out of luck"), "", Application::Controller::noVariables());
}

TEST(Flows, AnEmptyCardClosesTheSaveDialogAtOnceAndSaysNoFilesWereFound)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    FreshHome home("flow-empty");
    const fs::path image = KxTest::workDir() / "flow-empty.img";
    ASSERT_EQ(KxTest::runCommand("rm -f " + KxTest::shellQuote(image.string()) + " && truncate -s 8M " +
                                 KxTest::shellQuote(image.string()) + " && mkfs.fat " +
                                 KxTest::shellQuote(image.string()) + " >/dev/null")
                  .FExitCode,
              0);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory((KxTest::workDir() / "flow-empty-saved").string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    selectCard(image);
    controller.setMode(KXController::kModeUndelete);
    Scenario("empty")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .run(90000);
    EXPECT_EQ(controller.FModes, (std::vector<std::string>{"Undelete", "SaveFiles"}));
    ASSERT_EQ(controller.FMessages.size(), 1u);
    EXPECT_EQ(controller.count("DialogSave.NoFilesFoundTitle"), 1u);
    EXPECT_EQ(controller.FMessages[0].FParent, controller.getResultWindow());
    EXPECT_EQ(controller.FMessages[0].FButtons, KXController::kOK);
}

// An image file with nothing a flow could read: the flow says so (no internal code, no advice
// for a device that may have been unplugged) and starts nothing.
TEST(Flows, AnEmptyOrTooSmallImageFileIsRefusedWithItsReason)
{
    FreshHome home("flow-small-images");
    FlowController controller;
    const fs::path saved = KxTest::workDir() / "flow-small-images-saved";
    fs::remove_all(saved);
    QMApp::ControllerModel::setSaveDirectory(saved.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    const std::pair<size_t, const char*> cases[] = {{0, "The image file is empty."},
                                                    {1, "The image file is too small to hold a volume."}};
    for (const auto& [size, reason] : cases) {
        const fs::path image = KxTest::workDir() / ("flow-small-" + std::to_string(size) + ".img");
        KxAppTest::writeText(image, std::string(size, 'x'));
        selectCard(image);
        for (const int mode : {KXController::kModeAllFiles, KXController::kModeUndelete, KXController::kModeBackup}) {
            controller.FMessages.clear();
            controller.FModes.clear();
            controller.setMode(mode);
            Scenario("small image")
                .step("Start", [&] { controller.requestPendingAction(); })
                .waitFor("refused", [&] { return !controller.isActionPending() && !controller.FMessages.empty(); })
                .run();
            ASSERT_EQ(controller.FMessages.size(), 1u) << size << " " << mode;
            EXPECT_EQ(controller.FMessages[0].FText, image.string() + " cannot be read as a disk image. " + reason);
            EXPECT_TRUE(controller.FModes.empty());
            EXPECT_EQ(controller.getResultWindow(), nullptr);
        }
    }
    EXPECT_FALSE(fs::exists(saved)) << "no scan folder for a scan that never started";
}

TEST(Flows, TheTypedModelEnablesOKOnlyOnAnExactMatch)
{
    FreshHome home("flow-typed-model");
    FlowController controller;
    int result = -1;
    DialogWipeModel* dialog = nullptr;
    Scenario("typed model")
        .step("open", [&] { dialog = new DialogWipeModel(nullptr, "Confirm", "Type the model", "Ultra Fit"); })
        .modal("run", [&] { result = dialog->ShowModal(); })
        .waitFor("shown", [&] { return dialog->IsModal(); })
        .step("typing", [&] {
            // Table: typed text, OK enabled.
            const std::pair<const char*, bool> cases[] = {
                {"", false}, {"Ultra", false}, {"ultra fit", false}, {"Ultra Fit ", false}, {"Ultra Fit", true}};
            for (const auto& [typed, enabled] : cases) {
                dialog->FText->SetValue(typed);  // sends the text event
                EXPECT_EQ(dialog->FButtonOK->IsEnabled(), enabled) << typed;
            }
            // Return in the field with a wrong text ends nothing.
            dialog->FText->SetValue("Ultra");
            wxCommandEvent enter(wxEVT_TEXT_ENTER, dialog->FText->GetId());
            dialog->FText->ProcessWindowEvent(enter);
            EXPECT_TRUE(dialog->IsModal());
            dialog->FText->SetValue("Ultra Fit");
            dialog->FText->ProcessWindowEvent(enter);
        })
        .waitFor("ended", [&] { return result != -1; })
        .run();
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(dialog->matches());
    dialog->Destroy();
}

// ---- Questions of the steps: every answer leads to a working program ------------------------

namespace FlowsTest
{

/// Permission checks as a user meets them: root's overriding of file modes (and of a file
/// system's reserve) is dropped for this thread and the threads it starts (the scan and save
/// threads), and given back at the end.
class AsAUser
{
public:
    AsAUser()
    {
        if (::geteuid() != 0)
            return;
        FHeader.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &FHeader, FSaved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {FSaved[0], FSaved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_SYS_RESOURCE})
            dropped[capability / 32].effective &= ~(1u << (capability % 32));
        FDropped = ::syscall(SYS_capset, &FHeader, dropped) == 0;
    }
    ~AsAUser()
    {
        if (FDropped)
            (void)::syscall(SYS_capset, &FHeader, FSaved);
    }
    AsAUser(const AsAUser&) = delete;
    AsAUser& operator=(const AsAUser&) = delete;
    /// Whether file modes now bind this process.
    [[nodiscard]] bool works() const { return ::geteuid() != 0 || FDropped; }

private:
    __user_cap_header_struct FHeader{};
    __user_cap_data_struct FSaved[2]{};
    bool FDropped = false;
};

/// A small ext4 file system on a loop device, mounted at a folder while the object lives.
struct SmallDisk
{
    SmallDisk(const std::string& name, int mebibytes)
        : FImage(KxTest::workDir() / (name + ".img")), FPath(KxTest::workDir() / (name + "-mnt"))
    {
        (void)::umount2(FPath.c_str(), MNT_DETACH);
        fs::remove(FImage);
        fs::create_directories(FPath);
        const std::string quoted = KxTest::shellQuote(FImage.string());
        if (KxTest::runCommand("truncate -s " + std::to_string(mebibytes) + "M " + quoted + " && mkfs.ext4 -q -F -m 0 " +
                               quoted)
                .FExitCode != 0)
            return;
        FLoop = std::make_unique<KxTest::LoopDevice>(FImage);
        FMounted = FLoop->valid() && ::mount(FLoop->device().c_str(), FPath.c_str(), "ext4", 0, nullptr) == 0;
    }
    ~SmallDisk()
    {
        if (FMounted)
            (void)::umount2(FPath.c_str(), MNT_DETACH);
    }
    [[nodiscard]] bool ready() const { return FMounted; }
    /// Fills the disk with a file until at most about `leave` bytes stay free.
    void fill(uint64_t leave) const
    {
        std::ofstream out(FPath / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (fs::space(FPath).available > leave + block.size() && out.write(block.data(), block.size()))
            out.flush();
    }
    void free() const { fs::remove(FPath / "filler"); }

    fs::path FImage;
    fs::path FPath;
    std::unique_ptr<KxTest::LoopDevice> FLoop;
    bool FMounted = false;
};

/// Presses the button of the flag in the open message box.
bool answerMessage(int flag)
{
    auto* box = dynamic_cast<DialogMessage*>(KxGuiTest::findDialog("DialogMessage"));
    if (!box)
        return false;
    for (const auto& [id, buttonFlag] : box->FButtonFlags)
        if (buttonFlag == flag)
            if (wxWindow* button = wxWindow::FindWindowById(id, box)) {
                press(button);
                return true;
            }
    return false;
}

/// The open message box's caption, or empty.
std::string openQuestion()
{
    wxDialog* box = KxGuiTest::findDialog("DialogMessage");
    return box ? box->GetTitle().utf8_string() : std::string();
}

/// Work files anywhere below the folder.
size_t workFilesBelow(const fs::path& folder)
{
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        count += QMApp::WorkDirectories::isWorkFileName(entry.path().filename().string());
    return count;
}

/// The card's deleted files an undelete saved: each must be the original, byte for byte.
size_t expectSavedAreTheOriginals(const FlowController& controller)
{
    const std::vector<std::string> deleted = linesOf(card() / "deleted.txt");
    size_t saved = 0;
    for (const auto& [name, path] : controller.savedItems()) {
        const auto original = std::find_if(deleted.begin(), deleted.end(), [&](const std::string& candidate) {
            return candidate.substr(1) == name.substr(1);
        });
        EXPECT_NE(original, deleted.end()) << name;
        if (original != deleted.end()) {
            EXPECT_TRUE(bytesOf(path) == bytesOf(card() / "payload" / *original)) << name;
        }
        ++saved;
    }
    return saved;
}

enum class EStep
{
    kScan,
    kSave,
};
enum class EFault
{
    kNotWritable,  ///< a folder read-only by its mode
    kFull,  ///< a small disk filled up
};
struct Answer
{
    int FButton;
    bool FMendFirst;  ///< the folder is mended (mode back, space freed) before the answer
};
struct QuestionRow
{
    const char* FName;
    EStep FStep;
    EFault FFault;
    std::vector<Answer> FAnswers;
};

std::ostream& operator<<(std::ostream& out, const QuestionRow& row) { return out << row.FName; }

class StepQuestions : public ::testing::TestWithParam<QuestionRow>
{
};

constexpr Answer kNoAnswer{KXController::kNo, false};
constexpr Answer kYesUnmended{KXController::kYes, false};
constexpr Answer kYesMended{KXController::kYes, true};

}  // namespace FlowsTest

TEST_P(StepQuestions, EndInAWorkingProgramWithEverySavedFileWhole)
{
    const QuestionRow& row = GetParam();
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    const bool full = row.FFault == EFault::kFull;
    if (full) {
        KX_REQUIRE_LOOP_ROOT();
        KX_REQUIRE_TOOL("mkfs.ext4");
    }
    AsAUser user;
    if (!user.works())
        GTEST_SKIP() << "file modes cannot be made to bind here";
    const std::string name = std::string("flow-q-") + row.FName;
    FreshHome home(name);
    const fs::path root = KxTest::workDir() / name;
    fs::remove_all(root);
    fs::create_directories(root);
    std::unique_ptr<SmallDisk> disk;
    if (full) {
        disk = std::make_unique<SmallDisk>(name + "-disk", 20);
        if (!disk->ready())
            GTEST_SKIP() << "no small disk";
    }
    // Where the step under test writes, and the other folder the flow needs.
    fs::path save = root / "saved";
    fs::path work = root / "work";
    if (full && row.FStep == EStep::kSave)
        save = disk->FPath / "saved";
    if (full && row.FStep == EStep::kScan) {
        // Every candidate is full: the save folder is the last place a work file may go.
        work = disk->FPath / "work";
        save = disk->FPath / "saved";
    }
    fs::create_directories(save);
    fs::create_directories(work);

    FlowController controller;
    controller.FRealQuestions = true;
    // The timer is due whenever a modal loop starts (as after a slow window was built): a
    // question opened from a tick before the dialog's loop had begun once froze the program.
    controller.setTimerInterval(1);
    QMApp::ControllerModel::setSaveDirectory(save.string());
    QMApp::ControllerModel::setWorkFolder(work.string());
    controller.rescanDevicesNow();
    // No listed volume: the chosen work folder first, the save folder last.
    QMApp::WorkDirectories& scratch = controller.getWorkDirectories();
    scratch.initVolumeList(std::vector<std::vector<std::string>>{});
    scratch.loadSettings("");
    scratch.setMinimumFreeBytes(0);
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModeUndelete);

    const auto mend = [&] {
        if (full) {
            disk->free();
            return;
        }
        fs::permissions(save, fs::perms(0755));
        fs::permissions(work, fs::perms(0755));
    };
    if (full)
        disk->fill(60000);
    else {
        // Read-only by mode: the scan's work folder (and the save folder, its last resort),
        // or the save folder alone.
        fs::permissions(save, fs::perms(0555));
        if (row.FStep == EStep::kScan)
            fs::permissions(work, fs::perms(0555));
    }

    const std::string questionKey = row.FStep == EStep::kScan ? (full ? "DialogScan.WorkFolderFull" : "DialogScan.NoWorkFolder")
                                                              : (full ? "DialogSave.OutOfSpace" : "DialogSave.AccessDenied");
    const std::string questionTitle = controller.translateUTF8(questionKey + "Title", KXController::noVariables());
    Scenario scenario(row.FName);
    scenario.step("Start", [&] { controller.requestPendingAction(); });
    for (size_t i = 0; i < row.FAnswers.size(); ++i) {
        const Answer answer = row.FAnswers[i];
        scenario.waitFor("question " + std::to_string(i + 1), [&] { return openQuestion() == questionTitle; }, 30000)
            .step("answer " + std::to_string(i + 1), [&, answer] {
                // Asked by the flow: the progress dialog is closed, nothing else is modal.
                ASSERT_NE(controller.getProgressDialog(), nullptr);
                EXPECT_FALSE(controller.getProgressDialog()->IsModal());
                if (answer.FMendFirst)
                    mend();
                EXPECT_TRUE(answerMessage(answer.FButton));
            });
    }
    scenario.waitFor("the results", flowDone(controller), 60000)
        .step("the dialog is closed and the results are on screen", [&] {
            EXPECT_EQ(controller.getProgressDialog(), nullptr);
            EXPECT_EQ(KxGuiTest::findDialog("DialogProgress"), nullptr);
            EXPECT_TRUE(controller.getResultWindow()->IsShown());
        });
    size_t saved = 0;
    size_t workFilesBeforeLeaving = 0;
    std::string outputFolderLine;
    bool outputFolderCommand = false;
    scenario
        .step("what was saved", [&] {
            WindowScanResult* results = controller.getResultWindow();
            results->refreshStatusBar();
            outputFolderLine = results->FOutputFolderLine->GetLabelText().utf8_string();
            outputFolderCommand = results->FButtonOutputFolder->IsEnabled();
            saved = expectSavedAreTheOriginals(controller);
            EXPECT_EQ(saved, controller.lastSaveOutcome().FSavedCount);
            EXPECT_EQ(static_cast<size_t>(controller.getResultWindow()->FList->GetItemCount()), saved);
            workFilesBeforeLeaving = workFilesBelow(work) + workFilesBelow(save);
        })
        .modal("New Scan", [&] { press(controller.getResultWindow()->FButtonNewScan); })
        .waitFor("back in the wizard", [&] {
            // Files not saved: leaving asks first.
            if (openQuestion() == controller.translateUTF8("DialogSave.UnsavedTitle", KXController::noVariables()))
                answerMessage(KXController::kYes);
            return controller.getResultWindow() == nullptr && controller.getSetupWindow()->IsShown();
        })
        .modal("Options", [&] { controller.showOptions(); })
        .waitFor("the options", [] { return KxGuiTest::findDialog("DialogOptions") != nullptr; })
        .step("OK", [] { press(wxWindow::FindWindowById(DialogOptions::kButtonOKId)); })
        .waitFor("closed", [] { return KxGuiTest::findDialog("DialogOptions") == nullptr; })
        .run(120000);
    // OK wrote the settings at once, the work folder among them.
    EXPECT_NE(KxAppTest::readText(home.userValues()).find("WorkFolder=s:" + work.string()), std::string::npos)
        << KxAppTest::readText(home.userValues());

    // The questions asked: one per answer, each naming the folders for the scan.
    size_t asked = 0;
    for (const Message& message : controller.FMessages) {
        if (message.FCaption != questionTitle)
            continue;
        ++asked;
        EXPECT_EQ(message.FButtons, KXController::kYes | KXController::kNo);
        if (row.FStep == EStep::kScan) {
            EXPECT_NE(message.FText.find(work.string()), std::string::npos) << message.FText;
            EXPECT_EQ(message.FText.find("folder for the recovered files"), std::string::npos) << message.FText;
        } else if (!full) {
            // The folder whose rights are to be mended: the save folder, in which the scan's
            // own folder could not be made.
            EXPECT_NE(message.FText.find(" recovered files:\n" + save.string() + "\n\nFix the folder's rights"),
                      std::string::npos)
                << message.FText;
        }
    }
    EXPECT_EQ(asked, row.FAnswers.size());

    const bool mended = row.FAnswers.back().FButton == KXController::kYes;
    const Application::SaveOutcome& outcome = controller.lastSaveOutcome();
    if (mended) {
        EXPECT_EQ(saved, linesOf(card() / "deleted.txt").size()) << "nothing passed over after Yes";
        EXPECT_EQ(outcome.FNotSavedCount, 0u);
    } else if (row.FStep == EStep::kSave) {
        // No ends the save step: the end message counts what was not saved.
        EXPECT_EQ(controller.count("DialogSave.StoppedTitle"), 1u);
        EXPECT_EQ(saved + outcome.FNotSavedCount, outcome.FItemCount);
        EXPECT_GT(outcome.FNotSavedCount, 0u);
    } else {
        EXPECT_EQ(outcome.FScanResult, ErrorCodes::resCancelled);
        EXPECT_EQ(saved, outcome.FItemCount) << "what the scan found before No is saved";
        if (outcome.FItemCount == 0) {
            EXPECT_EQ(controller.count("DialogSave.ScanStoppedTitle"), 1u);
        }
    }
    // Nothing is left hidden once the results are gone (the card still holds it).
    EXPECT_EQ(workFilesBelow(work) + workFilesBelow(save), 0u) << workFilesBeforeLeaving << " before leaving";
    // No empty dated folder is left by a step that saved nothing, and none is named: neither
    // by the end message nor by the results window.
    if (saved == 0) {
        const std::string session = (save / controller.getSessionFolder()).string();
        EXPECT_FALSE(fs::exists(session));
        for (const Message& message : controller.FMessages)
            EXPECT_EQ(message.FText.find(session), std::string::npos) << message.FText;
        EXPECT_EQ(outputFolderLine, "Output folder: none yet, as no file has been saved");
        EXPECT_FALSE(outputFolderCommand);
        if (row.FStep == EStep::kSave) {
            const std::string stopped = controller.translateUTF8("DialogSave.StoppedTitle", KXController::noVariables());
            const auto end = std::find_if(controller.FMessages.begin(), controller.FMessages.end(),
                                          [&](const Message& message) { return message.FCaption == stopped; });
            ASSERT_NE(end, controller.FMessages.end());
            EXPECT_EQ(end->FText.find("No file was saved. Not saved: "), 0u) << end->FText;
        }
    } else {
        EXPECT_EQ(outputFolderLine, "Output folder: " + controller.getCategorySaveDirectory(QMApp::dtcNone));
        EXPECT_TRUE(outputFolderCommand);
    }

    // The program goes on: a second flow runs through with the folders as they are now.
    controller.setTimerInterval(50);
    mend();
    controller.FRealQuestions = false;
    controller.FMessages.clear();
    Scenario("again")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .run(90000);
    EXPECT_EQ(expectSavedAreTheOriginals(controller), linesOf(card() / "deleted.txt").size());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StepQuestions,
    ::testing::Values(QuestionRow{"ScanNotWritableNo", EStep::kScan, EFault::kNotWritable, {kNoAnswer}},
                      QuestionRow{"ScanNotWritableYesMended", EStep::kScan, EFault::kNotWritable, {kYesMended}},
                      QuestionRow{"ScanNotWritableYesThenNo", EStep::kScan, EFault::kNotWritable, {kYesUnmended, kNoAnswer}},
                      QuestionRow{"ScanFullNo", EStep::kScan, EFault::kFull, {kNoAnswer}},
                      QuestionRow{"ScanFullYesFreed", EStep::kScan, EFault::kFull, {kYesMended}},
                      QuestionRow{"ScanFullYesThenNo", EStep::kScan, EFault::kFull, {kYesUnmended, kNoAnswer}},
                      QuestionRow{"SaveNotWritableNo", EStep::kSave, EFault::kNotWritable, {kNoAnswer}},
                      QuestionRow{"SaveNotWritableYesMended", EStep::kSave, EFault::kNotWritable, {kYesMended}},
                      QuestionRow{"SaveNotWritableYesThenNo", EStep::kSave, EFault::kNotWritable, {kYesUnmended, kNoAnswer}},
                      QuestionRow{"SaveFullNo", EStep::kSave, EFault::kFull, {kNoAnswer}},
                      QuestionRow{"SaveFullYesFreed", EStep::kSave, EFault::kFull, {kYesMended}},
                      QuestionRow{"SaveFullYesThenNo", EStep::kSave, EFault::kFull, {kYesUnmended, kNoAnswer}}),
    [](const auto& info) { return std::string(info.param.FName); });

namespace FlowsTest
{

/// Hides every disk and volume of the machine from the device list (image files stay), or
/// every one but those whose identifier holds the text given.
struct DeviceListFilter : Devices::DeviceFilter
{
    explicit DeviceListFilter(std::string keep = std::string()) : FKeep(std::move(keep)) {}
    bool acceptPhysicalDevice(const std::string& instanceId) override { return kept(instanceId); }
    bool acceptLogicalDevice(const std::string& identifier) override { return kept(identifier); }
    bool acceptFloppyClass() override { return false; }
    bool acceptCDDVDClass() override { return false; }
    bool kept(const std::string& identifier) const
    {
        return !FKeep.empty() && identifier.find(FKeep) != std::string::npos;
    }
    std::string FKeep;
};

/// Every photo the card still lists is among the saved files, byte for byte.
void expectEveryPresentPhotoSaved(FlowController& controller)
{
    std::set<std::string> saved;
    for (const auto& [name, path] : controller.savedItems())
        saved.insert(bytesOf(path));
    for (const std::string& name : linesOf(card() / "present.txt")) {
        if (fs::path(name).extension() == ".JPG") {
            EXPECT_TRUE(saved.contains(bytesOf(card() / "payload" / name))) << name;
        }
    }
}

}  // namespace FlowsTest

TEST(Flows, WithoutAnyFixedVolumeInTheDeviceListTheScanKeepsItsFilesInTheTemporaryFolder)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-no-fixed");
    const fs::path temp = KxTest::workDir() / "flow-no-fixed-tmp";
    const fs::path save = KxTest::workDir() / "flow-no-fixed-saved";
    fs::remove_all(temp);
    fs::remove_all(save);
    fs::create_directories(temp);
    KxEnvTest::ScopedEnv tmp("TMPDIR", temp.string());
    FlowController controller;
    // As on a virtual disk without partitions, or a root on LVM: the list shows no fixed volume.
    DeviceListFilter noDisks;
    controller.getEngine()->impl().deviceManager().setFilter(&noDisks);
    QMApp::ControllerModel::setSaveDirectory(save.string());
    selectCard(card() / "card.img");
    controller.getWorkDirectories().setMinimumFreeBytes(0);
    controller.setMode(KXController::kModePhotos);
    std::set<std::string> workFolders;
    controller.FOnScanEvent = [&] {
        for (const auto& item : controller.getScanResult()->items())
            workFolders.insert(fs::path(item->getWorkFileName()).parent_path().string());
    };
    Scenario("no fixed volume")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .run(90000);
    controller.getEngine()->impl().deviceManager().setFilter(nullptr);
    EXPECT_EQ(workFolders, std::set<std::string>{(temp / ".kestrelix-scratch").string()});
    EXPECT_TRUE(controller.toldOnlyTheSavedFiles()) << controller.FMessages.front().FCaption;
    expectEveryPresentPhotoSaved(controller);
}

TEST(Flows, WithTheTemporaryFolderInMemoryAndVarTmpOnTheScannedCardTheQuestionNamesBothAndWhy)
{
    KX_REQUIRE_LOOP_ROOT();
    KX_REQUIRE_TOOL("mkfs.ext4");
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-nowhere");
    // A card whose volume is mounted at /var/tmp (in this test's own mount namespace) and holds
    // a photo, $TMPDIR on a tmpfs, the save folder on that tmpfs too.
    SmallDisk cardDisk("flow-nowhere-card", 16);
    if (!cardDisk.ready())
        GTEST_SKIP() << "no small disk";
    fs::copy_file(card() / "payload/IMG_0001.JPG", cardDisk.FPath / "IMG_0001.JPG");
    (void)::umount2(cardDisk.FPath.c_str(), MNT_DETACH);
    cardDisk.FMounted = false;
    ASSERT_EQ(::mount(cardDisk.FLoop->device().c_str(), "/var/tmp", "ext4", 0, nullptr), 0) << errno;
    const fs::path memory = KxTest::workDir() / "flow-nowhere-tmpfs";
    (void)::umount2(memory.c_str(), MNT_DETACH);
    fs::create_directories(memory);
    ASSERT_EQ(::mount("tmpfs", memory.c_str(), "tmpfs", 0, "size=4m"), 0);
    struct Unmount
    {
        std::vector<fs::path> FPaths;
        ~Unmount()
        {
            for (const fs::path& path : FPaths)
                (void)::umount2(path.c_str(), MNT_DETACH);
        }
    } unmount{{"/var/tmp", memory}};
    KxEnvTest::ScopedEnv tmp("TMPDIR", memory.string());
    ::sync();

    FlowController controller;
    const std::string loop = "/devices/virtual/block/" + cardDisk.FLoop->device().substr(5);
    DeviceListFilter onlyTheCard(loop);
    controller.getEngine()->impl().deviceManager().setFilter(&onlyTheCard);
    QMApp::ControllerModel::setSaveDirectory((memory / "saved").string());
    controller.setShowAllDevices(true);
    controller.rescanDevicesNow();
    controller.getWorkDirectories().setMinimumFreeBytes(0);
    QMApp::ControllerModel::setSelectedDevice("PD:" + loop);
    ASSERT_NE(controller.flowDevice(), nullptr);
    controller.setMode(KXController::kModePhotos);
    Scenario("nowhere")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .run(90000);
    controller.getEngine()->impl().deviceManager().setFilter(nullptr);
    const std::string title = controller.translateUTF8("DialogScan.NoWorkFolderTitle", KXController::noVariables());
    ASSERT_EQ(controller.count("DialogScan.NoWorkFolderTitle"), 1u);
    const Message& question = *std::find_if(controller.FMessages.begin(), controller.FMessages.end(),
                                            [&](const Message& message) { return message.FCaption == title; });
    // One folder a line, each with why; a blank line parts the list from what to do.
    const std::string inMemory = ": its file system is kept in memory, and the scan needs one on a disk\n";
    for (const std::string& line : {memory.string() + inMemory, std::string("/var/tmp: it lies on the device being scanned\n"),
                                    (memory / "saved").string() + inMemory})
        EXPECT_NE(question.FText.find("\n" + line), std::string::npos) << line << "\n" << question.FText;
    EXPECT_NE(question.FText.find(inMemory + "\nMend one of them and press Yes"), std::string::npos) << question.FText;
    EXPECT_EQ(question.FText.find("folder for the recovered files"), std::string::npos) << question.FText;
    // No (the test's answer): the scan ends, nothing was found, and the program says so.
    EXPECT_EQ(controller.count("DialogSave.ScanStoppedTitle"), 1u);
}

TEST(Flows, ClosingOrExitingDuringAFlowAsksAndYesStopsKeepsWhatWasSavedAndCloses)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-close");
    const fs::path save = KxTest::workDir() / "flow-close-saved";
    const fs::path scratchFolder = KxTest::workDir() / "flow-close-scratch";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(scratchFolder);
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModeAllFiles);
    const std::string closeTitle =
        controller.translateUTF8("DialogFlow.CloseDuringScanTitle", KXController::noVariables());
    int closeAnswers = 0;
    bool yesDuringTheScan = false;
    controller.FAnswer = [&](const Message& message) {
        EXPECT_EQ(message.FCaption, closeTitle) << message.FText;
        // No the first time (the flow goes on), Yes the second.
        if (++closeAnswers == 1)
            return KXController::kNo;
        yesDuringTheScan = controller.isScanPhase();
        return KXController::kYes;
    };
    const auto workFilesLeft = [&] { return workFilesBelow(scratchFolder); };
    // The question comes at the flow's next tick: on a busy machine the scan may have ended by
    // then, and Yes stops the save step that began.
    const auto expectNoSaveStepAfterYesInTheScan = [&] {
        if (yesDuringTheScan)
            EXPECT_EQ(controller.FModes, std::vector<std::string>{"RecoverFiles"}) << "no save step after Yes";
        else
            EXPECT_EQ(controller.FModes, (std::vector<std::string>{"RecoverFiles", "SaveFiles"}));
    };
    const auto backInTheWizard = [&] {
        return !controller.isFlowRunning() && controller.getResultWindow() == nullptr &&
               controller.getSetupWindow()->IsShown();
    };

    // The results window's close button during the scan, and once more after No: at the next
    // scan event, or, where the scan ended before No was given (a busy machine), as the save
    // step begins.
    int events = 0;
    int eventsAfterNo = 0;
    int savesAfterNo = 0;
    bool closedAgain = false;
    const auto closeAgainAfterNo = [&] {
        if (!closedAgain && controller.getResultWindow()) {
            closedAgain = true;
            controller.getResultWindow()->Close();
        }
    };
    controller.FOnScanEvent = [&] {
        ++events;
        if (closeAnswers == 1) {
            ++eventsAfterNo;
            closeAgainAfterNo();
        } else if (events == 1 && controller.getResultWindow()) {
            controller.getResultWindow()->Close();
        }
    };
    controller.FOnSaveStarted = [&] {
        if (closeAnswers == 1) {
            ++savesAfterNo;
            closeAgainAfterNo();
        }
    };
    Scenario("close during the scan")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("back in the wizard", backInTheWizard, 60000)
        .run(90000);
    EXPECT_EQ(closeAnswers, 2);
    EXPECT_GT(eventsAfterNo + savesAfterNo, 0) << "No goes on with the flow";
    expectNoSaveStepAfterYesInTheScan();
    EXPECT_EQ(controller.count("DialogSave.UnsavedTitle"), 0u) << "asked once, not twice";
    EXPECT_TRUE(controller.getScanResult()->items().empty());
    EXPECT_EQ(workFilesLeft(), 0u);

    // Closing while files are saved: those saved stay, the rest go with the results.
    controller.FOnScanEvent = nullptr;
    controller.FMessages.clear();
    controller.FModes.clear();
    closeAnswers = 1;  // Yes at once
    int started = 0;
    controller.FOnSaveStarted = [&] {
        if (++started == 3 && controller.getResultWindow())
            controller.getResultWindow()->Close();
    };
    std::map<std::string, fs::path> savedBeforeClosing;
    Scenario("close during the save")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("back in the wizard", backInTheWizard, 60000)
        .run(90000);
    EXPECT_EQ(controller.FModes, (std::vector<std::string>{"RecoverFiles", "SaveFiles"}));
    EXPECT_EQ(controller.count("DialogFlow.CloseDuringScanTitle"), 1u);
    size_t savedFiles = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(save, error))
        savedFiles += entry.is_regular_file();
    EXPECT_GE(savedFiles, 2u) << "the files saved before the close stay";
    EXPECT_EQ(workFilesLeft(), 0u);

    // File > Exit during the scan: Yes leaves the program.
    controller.FOnSaveStarted = nullptr;
    controller.FMessages.clear();
    controller.FModes.clear();
    closeAnswers = 1;
    controller.FOnScanEvent = [&] {
        if (WindowScanResult* window = controller.getResultWindow(); window && controller.FMessages.empty()) {
            wxCommandEvent exit(wxEVT_MENU, WindowScanResult::kItemFileExitId);
            exit.SetEventObject(window);
            window->ProcessWindowEvent(exit);
        }
    };
    Scenario("exit during the scan")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the end", [&] { return !controller.isFlowRunning() && !controller.FModes.empty(); }, 60000)
        .run(90000);
    controller.FOnScanEvent = nullptr;
    EXPECT_EQ(controller.count("DialogFlow.CloseDuringScanTitle"), 1u);
    expectNoSaveStepAfterYesInTheScan();
    EXPECT_NE(KxAppTest::readText(home.debugLog()).find("Leaving the program"), std::string::npos);
    EXPECT_EQ(workFilesLeft(), 0u);
}

TEST(Flows, ADeviceListRescannedWhileAQuestionIsOpenLeavesTheFlowNoStaleDevice)
{
    KX_REQUIRE_LOOP_ROOT();
    FreshHome home("flow-rescan");
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory((KxTest::workDir() / "flow-rescan-saved").string());

    // Wipe: the card leaves while the confirmation is open. Yes then finds it gone and
    // writes nothing.
    {
        LoopCard card(controller, "flow-rescan-wipe", false);
        ASSERT_TRUE(card.ready());
        const std::string before = bytesOf(card.FImage);
        controller.FAnswer = [&](const Message& message) {
            // The confirmation (Yes, No with the focus); any notice is only acknowledged.
            if (message.FButtons != (KXController::kYes | KXController::kNo | KXController::kFocusNo))
                return KXController::kOK;
            card.FLoop.reset();
            (void)KxTest::runCommand("udevadm settle -t 5 2>/dev/null");
            controller.rescanDevicesNow();
            return KXController::kYes;
        };
        controller.FTypeModel = [](const std::string&) { return true; };
        controller.setMode(KXController::kModeWipe);
        Scenario("wipe")
            .step("Start", [&] { controller.requestPendingAction(); })
            .waitFor("the end", [&] { return !controller.isActionPending() && !controller.isFlowRunning(); }, 30000)
            .run(60000);
        EXPECT_EQ(controller.count("DialogSave.DeviceGoneTitle"), 1u);
        EXPECT_TRUE(controller.FModes.empty());
        EXPECT_TRUE(controller.FTypedModelAsked.empty()) << "nothing asked of a gone device";
        EXPECT_TRUE(bytesOf(card.FImage) == before);
    }

    // Backup: the list is rescanned under every question and message; the image is written
    // from the device that is still there.
    controller.FMessages.clear();
    controller.FModes.clear();
    LoopCard source(controller, "flow-rescan-backup", false);
    ASSERT_TRUE(source.ready());
    const fs::path target = KxTest::workDir() / "flow-rescan-target";
    fs::remove_all(target);
    fs::create_directories(target / "taken.img");
    KxAppTest::writeText(target / "disk.img", "old");
    auto& answers = controller.scripted().FFileAnswers;
    answers.push_back((target / "taken.img").string());
    answers.push_back((target / "disk").string());
    int rescans = 0;
    controller.FAnswer = [&](const Message& message) {
        controller.rescanDevicesNow();
        ++rescans;
        return (message.FButtons & KXController::kYes) ? KXController::kYes : KXController::kOK;
    };
    controller.setMode(KXController::kModeBackup);
    Scenario("backup")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the image", [&] {
            return !controller.isActionPending() && !controller.isFlowRunning() && !controller.FModes.empty();
        }, 60000)
        .run(90000);
    EXPECT_EQ(rescans, 3) << "the folder message, the overwrite question and the finished image's message";
    EXPECT_EQ(controller.FModes, std::vector<std::string>{"Backup"});
    EXPECT_EQ(controller.count("DialogBackup.DoneTitle"), 1u);
    EXPECT_TRUE(bytesOf(target / "disk.img") == bytesOf(source.FLoop->device()));
}

TEST(Flows, AFirstRunWithAFreshHomeRecoversTheCardsPhotosOnThisMachineAsItIs)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(cardFixture());
    const fs::path save = KxTest::workDir() / "flow-first-run-saved";
    if (fs::space("/var/tmp").available < QMApp::WorkDirectories::kMinimumFreeBytes &&
        fs::space(KxTest::workDir()).available < QMApp::WorkDirectories::kMinimumFreeBytes)
        GTEST_SKIP() << "this machine has no gigabyte free for work files";
    FreshHome home("flow-first-run");
    fs::remove_all(save);
    // Nothing set up: the scratch space is what this machine's device list and folders give.
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModePhotos);
    Scenario("first run")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the results", flowDone(controller), 60000)
        .run(90000);
    EXPECT_TRUE(controller.toldOnlyTheSavedFiles()) << controller.FMessages.front().FText;
    expectEveryPresentPhotoSaved(controller);
}

// ---- Backup: room for the image, Cancel, the save dialog ------------------------------------

TEST(Flows, ABackupIntoAVolumeWithoutRoomIsRefusedBeforeItStartsAndLeavesNothing)
{
    KX_REQUIRE_LOOP_ROOT();
    KX_REQUIRE_TOOL("mkfs.ext4");
    KX_REQUIRE_FIXTURE(cardFixture());
    FreshHome home("flow-backup-full");
    FlowController controller;
    SmallDisk disk("flow-backup-full", 20);
    ASSERT_TRUE(disk.ready());
    // The 64 MiB card into a volume with about 13 MiB free.
    selectCard(card() / "card.img");
    controller.scripted().FFileAnswers.push_back((disk.FPath / "card").string());
    controller.setMode(KXController::kModeBackup);
    Scenario("backup without room")
        .step("Start", [&] { controller.requestPendingAction(); })
        .waitFor("the end", [&] { return !controller.isActionPending() && !controller.isFlowRunning(); }, 60000)
        .run(90000);
    EXPECT_TRUE(controller.FModes.empty()) << "no copy started";
    ASSERT_EQ(controller.count("DialogBackup.NoSpaceTitle"), 1u);
    const std::string text = controller.FMessages.front().FText;
    EXPECT_EQ(text.find("The image of " + (card() / "card.img").string() + " needs 64 MiB, but " + disk.FPath.string() +
                        " has only "),
              0u)
        << text;
    EXPECT_NE(text.find("Nothing was written."), std::string::npos) << text;
    // The chooser came again (and was cancelled): the user picks another place.
    EXPECT_EQ(controller.scripted().FRequests.size(), 2u);
    EXPECT_FALSE(fs::exists(disk.FPath / "card.img"));
    EXPECT_FALSE(fs::exists(disk.FPath / "card"));
}

TEST(Flows, ABackupStoppedWithCancelRemovesItsPartialImageUnlessTheUserKeepsItAndThenNamesIt)
{
    KX_REQUIRE_TOOL("truncate");
    FreshHome home("flow-backup-cancel");
    FlowController controller;
    // A large image file as the source (sparse, read fast): Cancel comes long before the end.
    const fs::path folder = KxTest::workDir() / "flow-backup-cancel";
    fs::remove_all(folder);
    fs::create_directories(folder);
    struct Remove
    {
        fs::path FPath;
        ~Remove() { fs::remove_all(FPath); }
    } remove{folder};
    const fs::path source = folder / "large.img";
    ASSERT_EQ(KxTest::runCommand("truncate -s 2G " + KxTest::shellQuote(source.string())).FExitCode, 0);
    selectCard(source);
    // The copy goes to a tmpfs with room for the whole image (its pages are taken only as they
    // are written, and Cancel comes early): the backup is refused before it starts where the
    // target lacks room, and a test machine's work folder may not have 2 GiB free.
    const fs::path room = folder / "room";
    fs::create_directories(room);
    const bool mounted = ownMounts() && ::mount("tmpfs", room.c_str(), "tmpfs", 0, "size=3g") == 0;
    struct Unmount
    {
        fs::path FPath;
        bool FMounted;
        ~Unmount()
        {
            if (FMounted)
                (void)::umount2(FPath.c_str(), MNT_DETACH);
        }
    } unmount{room, mounted};
    if (fs::space(room).available < fs::file_size(source))
        GTEST_SKIP() << "no tmpfs can be mounted here and " << room << " has no room for a 2 GiB image";
    const fs::path target = room / "copy.img";
    controller.setMode(KXController::kModeBackup);

    // Rows: the answer to "keep the incomplete image?", whether the file stays, the ending.
    const std::pair<int, const char*> rows[] = {{KXController::kNo, "DialogBackup.StoppedRemovedTitle"},
                                                {KXController::kYes, "DialogBackup.IncompleteKeptTitle"}};
    for (const auto& [answer, endingTitle] : rows) {
        controller.FMessages.clear();
        controller.FModes.clear();
        controller.scripted().FFileAnswers.push_back(target.string());
        controller.FAnswer = [answer = answer](const Message& message) {
            return (message.FButtons & KXController::kNo) ? answer : KXController::kOK;
        };
        ASSERT_TRUE(runCancelledOnceUnderway(controller, "backup, cancelled"));
        EXPECT_EQ(controller.FModes, std::vector<std::string>{"Backup"});
        ASSERT_EQ(controller.count("DialogBackup.KeepIncompleteTitle"), 1u) << endingTitle;
        ASSERT_EQ(controller.count(endingTitle), 1u);
        const std::string ending = controller.FMessages.back().FText;
        EXPECT_NE(ending.find(target.string()), std::string::npos) << ending;
        EXPECT_EQ(ending.find("resCancelled"), std::string::npos) << ending;
        if (answer == KXController::kNo) {
            EXPECT_FALSE(fs::exists(target)) << "no partial image is left";
        } else {
            ASSERT_TRUE(fs::exists(target));
            EXPECT_LT(fs::file_size(target), fs::file_size(source));
            EXPECT_EQ(ending.find("The incomplete image of " + source.string() + " is kept as " + target.string() +
                                  ". It holds only the first "),
                      0u)
                << ending;
        }
    }
}

