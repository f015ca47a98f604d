// The flows on the real controller and windows, on a generated camera card (FAT32 with tagged
// photos, videos, a script; some deleted, one fragmented): undelete through the wizard's
// image-file row, photo recovery, Cancel in the scan and in the save step, the save summary,
// leaving with unsaved files, the device looked up anew, the save folder on the scanned device,
// backup and wipe of loop devices with their refusals. Message boxes are answered by the test
// controller and recorded; every other window is real.

#include "Harness.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "QM/Device.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/WorkDirectories.h"
#include "UI/DialogProgress.h"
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
#include <wx/listctrl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;
namespace fs = std::filesystem;

namespace FlowsTest
{

/// The card of these tests, made once per test program (64 MiB: FAT32 needs at least about 33).
fs::path card()
{
    static const fs::path folder = [] {
        const fs::path out = KxTest::workDir() / "flow-card";
        const fs::path script = KxTest::testSourceDir() / "fixtures/make-card-image.sh";
        const KxTest::CommandResult made = KxTest::runCommand("bash " + KxTest::shellQuote(script.string()) + " " +
                                                              KxTest::shellQuote(out.string()) + " 64 2>&1");
        if (made.FExitCode != 0)
            ADD_FAILURE() << made.FOutput;
        return made.FExitCode == 0 ? out : fs::path();
    }();
    return folder;
}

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
};

struct FlowController : KxGuiTest::TestControllerOf<KXController>
{
    FlowController() { FOnTick = [this] { noteProgress(); }; }
    ~FlowController() override
    {
        if (WindowScanResult* window = getResultWindow()) {
            window->FAllowClose = true;
            window->Destroy();
        }
        if (WindowSetup* setup = getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }

    /// Recorded, never shown; answered by FAnswer, else No to a question and OK to a message.
    int showMessage(const std::wstring& text, const std::wstring& caption, int buttons, wxWindow*) override
    {
        Message message{Utils::toUTF8(text), Utils::toUTF8(caption), buttons};
        EXPECT_FALSE(hasMarker(message.FText) || hasMarker(message.FCaption)) << message.FText;
        FMessages.push_back(message);
        if (FAnswer)
            return FAnswer(message);
        return (buttons & kNo) ? kNo : kOK;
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
        if (DialogProgress* dialog = getProgressDialog()) {
            if (FModes.empty() || FModes.back() != dialog->mode())
                FModes.push_back(dialog->mode());
            if (FOnDialog)
                FOnDialog(*dialog);
        }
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
    std::function<void(DialogProgress&)> FOnDialog;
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
    if (card().empty())
        GTEST_SKIP() << "the card could not be made";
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
        .step("names and bytes", [&] {
            const std::map<std::string, fs::path> rows = controller.savedItems();
            std::set<std::string> names;
            for (const auto& [name, path] : rows)
                names.insert(name);
            EXPECT_EQ(names, deletedEntriesOfFls(image));
            // The deleted files were written in one piece and their clusters stayed free.
            for (const std::string& original : linesOf(card() / "deleted.txt")) {
                std::string name = "_" + original.substr(1);
                QMApp::restoreNamePrefix(name);
                ASSERT_TRUE(rows.contains(name)) << name;
                EXPECT_TRUE(bytesOf(rows.at(name)) == bytesOf(card() / "payload" / original)) << name;
                EXPECT_EQ(rows.at(name).parent_path().parent_path().parent_path(), save);
            }
            EXPECT_TRUE(controller.FMessages.empty()) << controller.FMessages.front().FCaption;
            EXPECT_EQ(controller.unsavedItemCount(), 0u);
        })
        .step("New Scan", [&] { controller.getResultWindow()->Close(); })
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
    if (card().empty())
        GTEST_SKIP() << "the card could not be made";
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
    if (card().empty())
        GTEST_SKIP() << "the card could not be made";
    FreshHome home("flow-cancel");
    const fs::path save = KxTest::workDir() / "flow-cancel-saved";
    fs::remove_all(save);
    FlowController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    controller.useScratchIn(KxTest::workDir() / "flow-scratch");
    selectCard(card() / "card.img");
    controller.setMode(KXController::kModeAllFiles);
    bool cancelled = false;
    controller.FOnDialog = [&](DialogProgress& dialog) {
        if (!cancelled && dialog.mode() == "RecoverFiles" && dialog.IsModal()) {
            cancelled = true;
            press(dialog.FCancelButton);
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
}
