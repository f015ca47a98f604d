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
#include "Devices/DeviceTypes.h"
#include "QM/Device.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/WorkDirectories.h"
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
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <sched.h>
#include <sys/mount.h>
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

    /// Recorded, never shown; answered by FAnswer, else No to a question and OK to a message.
    int showMessage(const std::wstring& text, const std::wstring& caption, int buttons, wxWindow* parent) override
    {
        Message message{Utils::toUTF8(text), Utils::toUTF8(caption), buttons, parent};
        EXPECT_FALSE(hasMarker(message.FText) || hasMarker(message.FCaption)) << message.FText;
        FMessages.push_back(message);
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
    /// The rows, not the scanning dialog, matter here (it has a test of its own).
    void rescanDevices() override { rescanDevicesNow(); }
    bool confirmWipeByModel(const Translation::VariableSet& variables, const std::string& expected) override
    {
        FTypedModelAsked = expected;
        FTypedModelText = translateUTF8("DialogWipe.TypeModelText", variables);
        return FTypeModel ? FTypeModel(expected) : false;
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
            EXPECT_TRUE(controller.FMessages.empty()) << controller.FMessages.front().FCaption;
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
    std::set<std::string> saved;
    for (const auto& [name, path] : controller.savedItems())
        saved.insert(bytesOf(path));
    for (const auto& entry : fs::directory_iterator(card() / "payload")) {
        if (entry.path().extension() == ".JPG") {
            EXPECT_TRUE(saved.contains(bytesOf(entry.path()))) << entry.path().filename();
        }
    }
}

TEST(Flows, CancelInTheScanStillSavesAndCancelInTheSaveEndsWithTheSummary)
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
    ASSERT_EQ(controller.count("DialogSave.SummaryTitle"), 1u);
    Translation::VariableSet variables;
    Application::fillSaveSummary(controller.lastSaveOutcome(), variables,
                                 [&](ErrorCodes::EResult code) { return controller.resultText(code); });
    EXPECT_EQ(controller.FMessages.back().FText, controller.translateUTF8("DialogSave.SummaryText", variables));
    EXPECT_GT(controller.unsavedItemCount(), 0u) << "the files not yet saved wait in the scratch space";
}

namespace FlowsTest
{

struct FaultyController : FlowController
{
    void pretendSaveErrors() { FPretendSaveErrors = true; }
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
            // Over the progress dialog, not the hidden wizard.
            EXPECT_TRUE(message.FParent && message.FParent == controller.getProgressDialog());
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
                    Application::fillSaveSummary(outcome, variables, [&](ErrorCodes::EResult code) {
                        return controller.resultText(code);
                    });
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
    };
    LoopCard(FlowController& controller, const Existing& image) : FImage(image.FImage)
    {
        attach(controller, false, image.FPartitions);
    }
    void attach(FlowController& controller, bool mounted, bool partitions = false)
    {
        FLoop = std::make_unique<KxTest::LoopDevice>(FImage, partitions);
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
    EXPECT_EQ(controller.count("DialogBackup.ImageFileExistsTitle"), 1u);
    EXPECT_EQ(controller.count("DialogBackup.FailedTitle"), 0u);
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
            EXPECT_TRUE(controller.FMessages.empty()) << controller.FMessages.front().FCaption;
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

    LoopCard card(controller, "flow-wipe-card", false);
    ASSERT_TRUE(card.ready());
    const std::string before = bytesOf(card.FImage);
    // No to the first question, then a wrong model: nothing is written.
    wipe();
    EXPECT_EQ(controller.count("DialogWipe.ConfirmationTitle"), 1u);
    EXPECT_TRUE(controller.FTypedModelAsked.empty());
    controller.FAnswer = [](const Message&) { return KXController::kYes; };
    controller.FTypeModel = [](const std::string&) { return false; };
    wipe();
    EXPECT_EQ(controller.FTypedModelAsked, "WIPE") << "a loop device has no model";
    EXPECT_FALSE(hasMarker(controller.FTypedModelText)) << controller.FTypedModelText;
    EXPECT_NE(controller.FTypedModelText.find(card.FIdentifier), std::string::npos) << controller.FTypedModelText;
    EXPECT_TRUE(controller.FModes.empty());
    EXPECT_TRUE(bytesOf(card.FImage) == before);
    // Typed: the device reads all zeros.
    controller.FTypeModel = [](const std::string& expected) { return expected == "WIPE"; };
    wipe();
    EXPECT_EQ(controller.FModes, std::vector<std::string>{"Wipe"});
    EXPECT_EQ(controller.count("DialogWipe.FailedTitle"), 0u);
    EXPECT_TRUE(bytesOf(card.FImage) == std::string(8u << 20, '\0'));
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
        controller.translateUTF8("DialogSave.OutOfSpaceTitle", KXController::noVariables()),
        controller.translateUTF8("DialogSave.AccessDeniedTitle", KXController::noVariables())};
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
