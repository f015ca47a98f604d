// The device page on the real controller: its rows and Start, the image-file row with the
// chooser, H, the fragmented check box, back, and (as root) loop devices attached and detached
// while it is shown, heard through the system's device monitor.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "FakeDevices.h"
#include "Application/KXController.h"
#include "Application/KestrelixApp.h"
#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "UI/GridCellRendererDevice.h"
#include "UI/PageSelectDevice.h"
#include "UI/PageSelectMode.h"
#include "UI/WindowSetup.h"

#include "KxTest/OtherBlockDevices.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/grid.h>
#include <wx/stattext.h>

#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;
namespace fs = std::filesystem;

namespace
{

/// The devices the engine lists in a test that gives them (null: the machine's).
KxAppTest::FakeDeviceManager* gFakeDevices = nullptr;

/// The recovery program's controller over the fake devices when a test gives them.
struct FakeDevicesController : KXController
{
protected:
    // gFakeDevices is looked at when the engine is made, so a test sets it before it constructs
    // its controller. The engine gets a plain pointer, and the test keeps the manager alive for as
    // long as the controller.
    std::unique_ptr<QM::Quillmark> createEngine() override
    {
        return gFakeDevices ? std::make_unique<QM::Quillmark>(gFakeDevices) : KXController::createEngine();
    }
};

// Puts the same overrides on top of either controller: the plain one, which sees the machine's
// devices, or the one over fake devices.
template <class Base = KXController>
struct DeviceControllerOf : KxGuiTest::TestControllerOf<Base>
{
    /// Answers the message boxes (by their button flags); 8 (No) when unset.
    std::function<int(int)> FMessageAnswer;
    int showMessage(const std::wstring&, const std::wstring&, int buttons, wxWindow*) override
    {
        return FMessageAnswer ? FMessageAnswer(buttons) : 8;
    }
    /// These tests look at the rows, not at the scanning dialog (which has a test of its own):
    /// its modal loop would let the scenario's next steps run inside it, racing its rescan.
    void rescanDevices() override { this->rescanDevicesNow(); }
    /// Start is looked at here, not the flow it sets going (the flows have tests of their own).
    void runPendingAction() override {}
    // Hide() takes the wizard off the screen at once, since Destroy() may leave the deletion of a
    // top-level window to the event loop.
    ~DeviceControllerOf() override
    {
        if (WindowSetup* setup = this->getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }
};
using DeviceController = DeviceControllerOf<>;

// Meant for steps that run once the page exists. onDevicePage() tests the pointer for null, and
// the helpers below use it unchecked.
PageSelectDevice* devicePage() { return KXController::instance()->getSetupWindow()->FPageSelectDevice; }

// The cell text is the device's identifier, or the mark of the row that opens files. What the user
// sees in a row is drawn by its renderer and is not in this text.
std::vector<std::string> rows()
{
    std::vector<std::string> texts;
    wxGrid* grid = devicePage()->FGridDevices;
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        texts.emplace_back(grid->GetCellValue(row, 0).utf8_str());
    return texts;
}

// Gives an empty string both when no row is selected and when several are, so a comparison with an
// identifier also proves that it is the sole selection.
std::string selectedRow()
{
    wxGrid* grid = devicePage()->FGridDevices;
    const wxArrayInt selected = grid->GetSelectedRows();
    return selected.size() == 1 ? std::string(grid->GetCellValue(selected[0], 0).utf8_str()) : std::string();
}

// Sends the event straight to the control, so its handlers have run when this returns. The state
// of a check box is not touched: the caller sets it with SetValue() first, which sends no event of
// its own.
void pressButton(wxWindow* button)
{
    wxCommandEvent event(button->IsKindOf(wxCLASSINFO(wxCheckBox)) ? wxEVT_CHECKBOX : wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

// Selects the row as a click would: the selection first, then the cell event.
void chooseRow(int row)
{
    wxGrid* grid = devicePage()->FGridDevices;
    // The false replaces the selection instead of adding to it.
    grid->SelectRow(row, false);
    wxGridEvent event(grid->GetId(), wxEVT_GRID_SELECT_CELL, grid, row, 0);
    grid->ProcessWindowEvent(event);
}

// Gives the condition that the scenarios wait for. The wizard has to show the page, the page has
// to exist, and no refill may be outstanding, as a step that reads the rows too early would see
// the old ones.
std::function<bool()> onDevicePage()
{
    return [] {
        WindowSetup* setup = KXController::instance()->getSetupWindow();
        return setup->FShownPage == WindowSetup::kPageDevice && setup->FPageSelectDevice &&
               !setup->FPageSelectDevice->FRefillPending;
    };
}

}  // namespace

// Picks the last row twice. The first time the chooser is cancelled and nothing may change; the
// second time it gives a real FAT image, which has to appear as a selected row that can be
// started. The folder and the file name must then be in the configuration.
TEST(DevicePage, TheImageFileRowAddsAndSelectsTheImageAndRemembersItsFolder)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    FreshHome home("device-page-image");
    // The blank in the name makes the quoting in the shell commands necessary and has to survive
    // the way into the row and the configuration.
    const fs::path image = KxTest::workDir() / "device-page card.img";
    // An image left by an earlier run is removed first, because truncate would keep its contents.
    KxTest::runCommand("rm -f " + KxTest::shellQuote(image.string()) + " && truncate -s 8M " +
                       KxTest::shellQuote(image.string()) + " && mkfs.fat -n CARD " +
                       KxTest::shellQuote(image.string()) + " >/dev/null");
    DeviceController controller;
    std::string imageId;
    Scenario("image file")
        .step("undelete", [] {
            wxWindow* button = wxWindow::FindWindowById(PageSelectMode::kButtonUndeleteId);
            pressButton(button);
        })
        .waitFor("the device page", onDevicePage())
        .step("the last row opens files; Start is off", [&] {
            // A failed ASSERT in a step leaves just that lambda, not the test; here it keeps
            // back() from being called on an empty list.
            ASSERT_FALSE(rows().empty());
            EXPECT_EQ(rows().back(), GridCellRendererDevice::kOpenFileRow);
            EXPECT_FALSE(devicePage()->FCheckFragmented->IsShown()) << "not for undelete";
        })
        .step("cancel the chooser", [&] {
            // An empty answer stands for a cancelled chooser. It is queued before the row is
            // chosen, because chooseRow() runs the handlers, and with them the chooser, before it
            // returns.
            controller.scripted().FFileAnswers.push_back(std::nullopt);
            chooseRow(static_cast<int>(rows().size()) - 1);
            // After a cancel the row that opens files must not stay selected as if it were a
            // device.
            EXPECT_NE(selectedRow(), GridCellRendererDevice::kOpenFileRow);
        })
        .step("choose the image", [&] {
            controller.scripted().FFileAnswers.push_back(image.string());
            chooseRow(static_cast<int>(rows().size()) - 1);
        })
        .waitFor("the new row", [&] {
            return !devicePage()->FRefillPending && !selectedRow().empty() &&
                   selectedRow() != GridCellRendererDevice::kOpenFileRow;
        })
        .step("selected and startable", [&] {
            imageId = selectedRow();
            // The row marked in the grid and the name the controller holds are kept apart, so both
            // are checked.
            EXPECT_EQ(imageId, controller.selectedDeviceName());
            EXPECT_TRUE(devicePage()->FButtonStart->IsEnabled());
            Configuration::Group* values = controller.getConfiguration();
            ASSERT_NE(values, nullptr);
            // Folder and file name are stored under separate keys, and the next chooser starts
            // from the folder.
            EXPECT_EQ(values->value("OpenPath")->asString(), image.parent_path().string());
            EXPECT_EQ(values->value("OpenFile")->asString(), image.filename().string());
        })
        .step("Start only raises the flag", [&] {
            pressButton(devicePage()->FButtonStart);
            // The flag can still be seen because runPendingAction() is overridden to do nothing in
            // this controller.
            EXPECT_TRUE(controller.isActionPending());
        })
        .run();
    // The chooser was asked twice, the second time in the remembered folder, with filters that
    // GTK matches (with case, and "*" for names without a point).
    const auto& requests = controller.scripted().FRequests;
    // Asserted before back() is used below. The last request is the one made after the cancelled
    // one.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().FKind, "file");
    EXPECT_NE(requests.back().FDetail.find("*.img;*.IMG;*.iso;*.ISO;*.qmi;*.QMI"), std::string::npos);
    EXPECT_NE(requests.back().FDetail.find("|*"), std::string::npos);
}

namespace
{
// Device changes from the system's monitor; no chooser and no box is expected.
class LiveDevicesDesktop : public Application::DesktopServices
{
public:
    std::optional<std::string> chooseFile(wxWindow*, const wxString&, const std::string&, const std::string&,
                                          const wxString&, bool) override
    {
        // A chooser opened by mistake fails the test and is answered as cancelled, so the run can
        // go on to its end instead of waiting for a user.
        ADD_FAILURE() << "no chooser expected";
        return std::nullopt;
    }
    std::optional<std::string> chooseFolder(wxWindow*, const wxString&, const std::string&) override
    {
        ADD_FAILURE() << "no chooser expected";
        return std::nullopt;
    }
    bool shellOpen(const std::string&) override { return true; }
    void showMessageBox(const wxString& text, const wxString&) override { ADD_FAILURE() << text; }
    std::unique_ptr<Application::DeviceChangeSubscription> watchDeviceChanges(DeviceChangeHandler handler) override
    {
        // The one service passed on to the real desktop, so that a device attached by the test
        // comes in by the same way as in the program.
        return FReal->watchDeviceChanges(std::move(handler));
    }

private:
    std::unique_ptr<Application::DesktopServices> FReal = Application::makeRealDesktopServices();
};

// Wants exactly one more rescan than before. When some other block device changed in the meantime
// its rescan cannot be told from ours, so then one or more will do.
void expectOneRescan(int now, int before, KxTest::OtherBlockDevices& others)
{
    if (others.changed())
        EXPECT_GE(now, before + 1) << "other block devices changed meanwhile";
    else
        EXPECT_EQ(now, before + 1);
}

// Finds the disk's row and its partitions' rows alike, since a partition's path contains its
// disk's: ".../block/loop0" and ".../block/loop0/loop0p1" both hold "/block/loop0". A set, because
// the order of the rows does not matter here.
std::set<std::string> loopRows(const std::string& name)
{
    std::set<std::string> found;
    for (const std::string& row : rows())
        if (row.find("/block/" + name) != std::string::npos)
            found.insert(row);
    return found;
}
}  // namespace

// Attaches a real loop device with two FAT partitions while the page is shown, compares the new
// rows with what lsblk lists, picks one of the volumes and detaches the device again. The page's
// rescan counter is noted before each change and read after a pause, so that a burst of system
// events that led to more than one rescan would show.
TEST(DevicePage, LoopDevicesAttachedAndDetachedWhileItIsShownRescanOnceEach)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices need root";
    KX_REQUIRE_TOOL("sfdisk");
    KX_REQUIRE_TOOL("lsblk");
    FreshHome home("device-page-loop");
    const fs::path image = KxTest::workDir() / "device-page-two-fat.img";
    const std::string script = (KxTest::sourceDir() / "devices/tests/fixtures/make-two-fat-image.sh").string();
    ASSERT_EQ(KxTest::runCommand("bash " + KxTest::shellQuote(script) + " " + KxTest::shellQuote(image.string())).FExitCode, 0);

    DeviceController controller;
    // Takes the place of the scripted desktop services before the scenario starts, as those would
    // not report real device changes.
    controller.setDesktopServices(std::make_unique<LiveDevicesDesktop>());
    // Declared after the controller and so destroyed before it: a device still attached when the
    // test ends early goes away while the controller is alive.
    std::unique_ptr<KxTest::LoopDevice> loop;
    std::string name;
    std::set<std::string> expected;
    int rescans = 0;
    // Each count starts after a quiet moment longer than a burst, so that the rescan of another
    // test's device change just before is not counted.
    KxTest::OtherBlockDevices others;
    Scenario("loop devices")
        .step("undelete", [] { pressButton(wxWindow::FindWindowById(PageSelectMode::kButtonUndeleteId)); })
        .waitFor("the device page", onDevicePage())
        .step("H shows the fixed disks", [&] {
            EXPECT_FALSE(controller.getShowAllDevices());
            // The key toggles the listing of all devices and sets off a rescan of its own. The
            // next step waits until that one is counted and over, so that it does not end up in
            // the count for the attached device.
            controller.handleKeySequence("ToggleHDD");
            EXPECT_TRUE(controller.getShowAllDevices());
        })
        .waitFor("the rescan", [] { return devicePage()->FRescanCount == 1 && !devicePage()->FRefillPending; })
        .step("udev idle", [&] { others.settle(); })
        .pause(600)
        .step("attach", [&] {
            // Noted before the device is attached; taken afterwards, it might already include the
            // rescan that is to be counted.
            rescans = devicePage()->FRescanCount;
            loop = std::make_unique<KxTest::LoopDevice>(image, true);
            ASSERT_TRUE(loop->valid());
            name = fs::path(loop->device()).filename().string();
            others.setOwn(name);
            // Some kernels leave the partition scan to user space (within the same burst).
            if (!fs::exists("/sys/class/block/" + name + "p1"))
                KxTest::runCommand("partx -a " + KxTest::shellQuote(loop->device()));
            // The options ask for bare names, one to a line, without a heading or tree signs. For
            // the two-partition image these are the disk and its partitions, such as loop0,
            // loop0p1 and loop0p2.
            const KxTest::CommandResult listed = KxTest::runCommand("lsblk -nro NAME " + loop->device());
            std::istringstream names(listed.FOutput);
            // Turns a name into the identifier expected in the grid: loop0 becomes
            // "PD:/devices/virtual/block/loop0", and loop0p1 becomes
            // "LD:/devices/virtual/block/loop0/loop0p1".
            for (std::string part; names >> part;)
                expected.insert(part == name ? "PD:/devices/virtual/block/" + name
                                             : "LD:/devices/virtual/block/" + name + "/" + part);
            // The disk and its two partitions. Without this check, a partition scan that failed
            // would leave a shorter list that the rows could still match.
            EXPECT_EQ(expected.size(), 3u) << listed.FOutput;
        })
        .waitFor("its rows as lsblk lists them", [&] { others.changed(); return loopRows(name) == expected; }, 10000)
        .pause(600)
        .step("one rescan", [&] { expectOneRescan(devicePage()->FRescanCount, rescans, others); })
        .step("udev idle", [&] { others.settle(); })
        .pause(600)
        .step("select its first volume", [&] {
            const std::string volume = "LD:/devices/virtual/block/" + name + "/" + name + "p1";
            const std::vector<std::string> now = rows();
            // Looked up by name, because the machine's own devices are listed as well and the
            // volume can be in any row.
            const auto at = std::find(now.begin(), now.end(), volume);
            ASSERT_NE(at, now.end());
            chooseRow(static_cast<int>(at - now.begin()));
            EXPECT_EQ(controller.selectedDeviceName(), volume);
            EXPECT_TRUE(devicePage()->FButtonStart->IsEnabled());
            // A fresh starting count for the detaching, which is judged by itself.
            rescans = devicePage()->FRescanCount;
        })
        .step("detach", [&] { loop.reset(); })
        .waitFor("its rows gone", [&] { others.changed(); return loopRows(name).empty(); }, 10000)
        .pause(600)
        .step("one rescan; the stored selection stays but selects nothing", [&] {
            // One rescan for the whole device, though its disk and both partitions vanish
            // together.
            expectOneRescan(devicePage()->FRescanCount, rescans, others);
            // The row of the chosen volume is gone, and no other row may be selected in its stead;
            // with nothing selected, Start has to be off.
            EXPECT_EQ(selectedRow(), "");
            EXPECT_FALSE(devicePage()->FButtonStart->IsEnabled());
        })
        .step("H again hides them", [&] { controller.handleKeySequence("ToggleHDD"); })
        .waitFor("the rescan", [&] { return !controller.getShowAllDevices() && !devicePage()->FRefillPending; })
        .run();
}

// The question comes when the box is checked, until it is once answered with Yes. Traced: the
// first check is answered No (1), the second Yes (2), and the later checks, also after leaving the
// page and coming back, ask nothing, so the count ends at 2.
TEST(DevicePage, TheFragmentedBoxAsksOnceARunAndBackGoesWhereTheModeCameFrom)
{
    FreshHome home("device-page-fragmented");
    DeviceController controller;
    int asked = 0;
    int answer = 8;
    // The lambda refers to the two locals, so a step changes the next answer by assigning to
    // answer.
    controller.FMessageAnswer = [&](int buttons) {
        ++asked;
        // 2 | 8 | 128 is 138. In this test 2 is the answer Yes and 8 the answer No.
        EXPECT_EQ(buttons, 2 | 8 | 128);
        return answer;
    };
    Scenario("fragmented")
        .step("photos", [&] {
            controller.setMode(KXController::kModePhotos);
            // This only asks for the page; the wizard turns to it later, which is why a wait
            // follows and not a check.
            controller.getSetupWindow()->FRequestedPage = WindowSetup::kPageDevice;
        })
        .waitFor("the device page", onDevicePage())
        .step("check: No", [&] {
            wxCheckBox* box = devicePage()->FCheckFragmented;
            EXPECT_TRUE(box->IsShown());
            box->SetValue(true);
            pressButton(box);
            // A No has to take the check mark away again and leave the setting as it was.
            EXPECT_FALSE(box->GetValue());
            EXPECT_FALSE(KXController::getDefragmentation());
        })
        .step("check: Yes", [&] {
            answer = 2;
            wxCheckBox* box = devicePage()->FCheckFragmented;
            box->SetValue(true);
            pressButton(box);
            EXPECT_TRUE(KXController::getDefragmentation());
            // Unchecked and checked once more after the Yes. Were the question asked again, the
            // count at the end would be higher than 2.
            box->SetValue(false);
            pressButton(box);
            box->SetValue(true);
            pressButton(box);
        })
        .step("back to the content page", [] { pressButton(devicePage()->FButtonBack); })
        .waitFor("the content page",
                 [] { return KXController::instance()->getSetupWindow()->FShownPage == WindowSetup::kPageContentType; })
        .step("photos again", [] { KXController::instance()->getSetupWindow()->FRequestedPage = WindowSetup::kPageDevice; })
        .waitFor("the device page", onDevicePage())
        .step("checked, and no question", [&] {
            // The page was left and shown again, so the mark has to come from the stored setting.
            EXPECT_TRUE(devicePage()->FCheckFragmented->GetValue());
            devicePage()->FCheckFragmented->SetValue(false);
            pressButton(devicePage()->FCheckFragmented);
            devicePage()->FCheckFragmented->SetValue(true);
            pressButton(devicePage()->FCheckFragmented);
        })
        .step("backup: back to the mode page", [&] {
            // The mode is switched while the page stays up. Back goes by the mode at the moment it
            // is pressed: from photos it led to the content page, and from backup it leads to the
            // mode page.
            controller.setMode(KXController::kModeBackup);
            pressButton(devicePage()->FButtonBack);
        })
        .waitFor("the mode page",
                 [] { return KXController::instance()->getSetupWindow()->FShownPage == WindowSetup::kPageMode; })
        .run();
    EXPECT_EQ(asked, 2);
    // The setting is static and outlives the controller, so it is put back for the tests that run
    // after this one in the same process.
    KXController::setDefragmentation(false);
}

// A disk and an image file the user may not read: their rows say so, and Start, greyed out,
// says why under the list; a readable image next to them may start.
TEST(DevicePage, RowsThatMayNotBeReadSaySoAndAGreyedStartSaysWhy)
{
    FreshHome home("device-page-unreadable");
    const fs::path readable = KxTest::workDir() / "device-page-readable.img";
    // 1 << 20 zero bytes make a real file of 1 MiB on disk, the same size as the fake image that
    // stands for it below.
    KxAppTest::writeText(readable, std::string(1 << 20, '\0'));
    KxAppTest::FakeDeviceManager devices;
    auto& disk = devices.disk("PD:/devices/virtual/block/sdz");
    disk.FVendor = "Generic";
    disk.FModel = "Card Reader";
    disk.FReadAccess = false;
    // 102400 blocks x 512 bytes are 52428800 bytes, the "50 MiB" expected in the row.
    disk.FBlockCount = 102400;
    auto& locked = devices.image("/home/ann/locked.img");
    locked.FReadAccess = false;
    locked.FReady = false;
    // The size shown for an image comes from its offsets: 268435456 - 0 bytes are the "256 MiB"
    // expected below.
    locked.FEnd = 268435456;
    devices.image(readable.string()).FEnd = 1 << 20;
    // Set before the controller is constructed. The manager is declared ahead of the controller,
    // so it is also destroyed after it.
    gFakeDevices = &devices;
    DeviceControllerOf<FakeDevicesController> controller;
    // For an identifier that is not listed this gives the number of rows, one past the last, so it
    // is used only for devices the test has added.
    const auto rowOf = [](const std::string& identifier) {
        const std::vector<std::string> all = rows();
        return static_cast<int>(std::find(all.begin(), all.end(), identifier) - all.begin());
    };
    // The texts the row's renderer draws.
    const auto lines = [&rowOf](const std::string& identifier) {
        // wxGrid hands out the renderer with a reference added for the caller; the DecRef() below
        // gives it back. Leaving that out would leak the renderer, and a second DecRef() could
        // delete it while the grid still uses it.
        wxGridCellRenderer* renderer = devicePage()->FGridDevices->GetCellRenderer(rowOf(identifier), 0);
        std::vector<std::string> texts;
        // With a renderer of another class the list stays empty, and the comparison with the
        // expected lines fails.
        if (auto* device = dynamic_cast<GridCellRendererDevice*>(renderer))
            for (const wxString& line : device->rowLines(identifier))
                texts.emplace_back(line.utf8_str());
        renderer->DecRef();
        return texts;
    };
    // The line under the list, its wrapping undone.
    const auto startOff = [] {
        wxStaticText* label = devicePage()->FLabelStartOff;
        wxString text = label->GetLabelText();
        // The label breaks its text into lines to fit the page. Blanks in place of the breaks make
        // the comparison independent of font and width.
        text.Replace("\n", " ");
        return label->IsShown() ? std::string(text.utf8_str()) : std::string("<hidden>");
    };
    const std::string noRead = "Start is off: you may not read this device. Help says how to get access.";
    Scenario("unreadable rows")
        .step("undelete", [] { pressButton(wxWindow::FindWindowById(PageSelectMode::kButtonUndeleteId)); })
        .waitFor("the device page", onDevicePage())
        .step("the disk", [&] {
            // The disk, the two images and the row that opens files.
            ASSERT_EQ(rows().size(), 4u);
            EXPECT_EQ(lines("PD:/devices/virtual/block/sdz"),
                      (std::vector<std::string>{"Generic Card Reader", "Disk, 50 MiB",
                                                "You may not read this device: see Help"}));
            chooseRow(rowOf("PD:/devices/virtual/block/sdz"));
            EXPECT_FALSE(devicePage()->FButtonStart->IsEnabled());
            // Both unreadable devices give the same sentence, whether it is a disk or an image
            // file.
            EXPECT_EQ(startOff(), noRead);
        })
        .step("the locked image", [&] {
            EXPECT_EQ(lines("/home/ann/locked.img"),
                      (std::vector<std::string>{"/home/ann/locked.img", "Disk image file, 256 MiB",
                                                "You may not read this device: see Help"}));
            chooseRow(rowOf("/home/ann/locked.img"));
            EXPECT_FALSE(devicePage()->FButtonStart->IsEnabled());
            EXPECT_EQ(startOff(), noRead);
            // The line is on the page whole: as wide as the page within its margins at most,
            // every line shown.
            wxStaticText* label = devicePage()->FLabelStartOff;
            // The 20 pixels are the left and right margins together.
            EXPECT_LE(label->GetSize().GetWidth(), devicePage()->GetClientSize().GetWidth() - 20);
            // A label lower than its best size would cut off its last lines.
            EXPECT_GE(label->GetSize().GetHeight(), label->GetBestSize().GetHeight());
        })
        .step("the readable image", [&] {
            // The third line is kept for the reason a device cannot be read, so it is empty for
            // one that can.
            EXPECT_EQ(lines(readable.string())[2], "");
            chooseRow(rowOf(readable.string()));
            EXPECT_TRUE(devicePage()->FButtonStart->IsEnabled());
            EXPECT_EQ(startOff(), "<hidden>");
        })
        .step("an image file is not wiped", [&] {
            controller.setMode(KXController::kModeWipe);
            // Setting the mode on the controller does not by itself turn the page, so the button
            // is brought up to date by hand. The readable image from the step before is still the
            // selected row, which leaves the mode as the sole reason.
            devicePage()->updateStartButton();
            EXPECT_FALSE(devicePage()->FButtonStart->IsEnabled());
            EXPECT_EQ(startOff(), "Start is off: an image file is not wiped. Choose a card, stick or disk.");
        })
        .run();
    // The pointer refers to a local of this test and must not be left for the next one.
    gFakeDevices = nullptr;
}

// Image files too small to be read: listed with their size as it is, Start greyed out with why.
TEST(DevicePage, AnEmptyAndAOneByteImageFileShowTheirSizeAndWhyStartIsOff)
{
    FreshHome home("device-page-small-images");
    const fs::path empty = KxTest::workDir() / "device-page-empty.img";
    const fs::path oneByte = KxTest::workDir() / "device-page-one-byte.img";
    KxAppTest::writeText(empty, "");
    KxAppTest::writeText(oneByte, "x");
    DeviceController controller;
    // Makes a condition for one image. The inner lambda copies the path, because it is called long
    // after the outer lambda has returned.
    const auto chosen = [](const fs::path& image) {
        return [image] { return !devicePage()->FRefillPending && selectedRow() == image.string(); };
    };
    // Checks the row's three texts, then the button and the sentence under the list, for the image
    // that has just been chosen.
    const auto check = [](const fs::path& image, const std::string& size, const std::string& why) {
        // The renderer of the first row serves for whichever image is asked about, because
        // rowLines() takes the identifier as its argument.
        wxGridCellRenderer* renderer = devicePage()->FGridDevices->GetCellRenderer(0, 0);
        std::vector<std::string> texts;
        if (auto* device = dynamic_cast<GridCellRendererDevice*>(renderer))
            for (const wxString& line : device->rowLines(image.string()))
                texts.emplace_back(line.utf8_str());
        renderer->DecRef();
        // The third line is empty: the file may be read, and that it is too small is said under
        // the list and not in the row.
        EXPECT_EQ(texts, (std::vector<std::string>{image.string(), "Disk image file, " + size, ""}));
        EXPECT_FALSE(devicePage()->FButtonStart->IsEnabled());
        wxString line = devicePage()->FLabelStartOff->GetLabelText();
        line.Replace("\n", " ");
        EXPECT_TRUE(devicePage()->FLabelStartOff->IsShown());
        EXPECT_EQ(line.utf8_string(), "Start is off: " + why);
    };
    Scenario("small images")
        .step("undelete", [] { pressButton(wxWindow::FindWindowById(PageSelectMode::kButtonUndeleteId)); })
        .waitFor("the device page", onDevicePage())
        .step("choose the empty file", [&] {
            // The answer goes into the queue before the last row is chosen, as that opens the
            // chooser at once.
            controller.scripted().FFileAnswers.push_back(empty.string());
            chooseRow(static_cast<int>(rows().size()) - 1);
        })
        .waitFor("its row", chosen(empty))
        .step("empty", [&] { check(empty, "0 bytes", "The image file is empty."); })
        .step("choose the one-byte file", [&] {
            controller.scripted().FFileAnswers.push_back(oneByte.string());
            chooseRow(static_cast<int>(rows().size()) - 1);
        })
        .waitFor("its row", chosen(oneByte))
        .step("one byte", [&] { check(oneByte, "1 byte", "The image file is too small to hold a volume."); })
        .run();
}

// The wipe page comes up with no device selected, whatever an earlier flow left selected: only
// a row picked on it is wiped. The other flows' pages keep the stored selection.
TEST(DevicePage, TheWipePageStartsWithNothingSelectedAndTakesOnlyARowPickedOnIt)
{
    FreshHome home("device-page-wipe-none");
    KxAppTest::FakeDeviceManager devices;
    auto& disk = devices.disk("PD:/devices/virtual/block/sdy");
    disk.FVendor = "Generic";
    disk.FModel = "Card Reader";
    disk.FBlockCount = 102400;
    gFakeDevices = &devices;
    DeviceControllerOf<FakeDevicesController> controller;
    const std::string identifier = "PD:/devices/virtual/block/sdy";
    // The mode is set before the page is asked for, so that the page comes up already knowing
    // which flow it serves.
    const auto toPage = [&controller](int mode) {
        controller.setMode(mode);
        controller.getSetupWindow()->FRequestedPage = WindowSetup::kPageDevice;
    };
    Scenario("wipe page")
        .step("undelete", [] { pressButton(wxWindow::FindWindowById(PageSelectMode::kButtonUndeleteId)); })
        .waitFor("the device page", onDevicePage())
        .step("the disk picked", [&] {
            // Row 0 is the one disk; the row that opens files comes after it.
            chooseRow(0);
            EXPECT_EQ(selectedRow(), identifier);
            EXPECT_EQ(controller.selectedDeviceName(), identifier);
            // Leaves the device page first, so that the wipe page is a page newly shown and not
            // the same one with another mode.
            controller.getSetupWindow()->FRequestedPage = WindowSetup::kPageMode;
        })
        .waitFor("the mode page", [&] { return controller.getSetupWindow()->FShownPage == WindowSetup::kPageMode; })
        .step("to the wipe page", [&] { toPage(KXController::kModeWipe); })
        .waitFor("the wipe page", onDevicePage())
        .step("nothing selected", [&] {
            EXPECT_EQ(selectedRow(), "");
            EXPECT_FALSE(devicePage()->FButtonStart->IsEnabled());
            // The button's state and the device behind it are checked apart: a greyed button alone
            // would not prove that there is no device to start on.
            EXPECT_EQ(devicePage()->startableDevice(), nullptr);
            // A refill (a device came or went) selects nothing either.
            devicePage()->fillGrid();
            EXPECT_EQ(selectedRow(), "");
            chooseRow(0);
            EXPECT_EQ(selectedRow(), identifier);
            ASSERT_NE(devicePage()->startableDevice(), nullptr);
            devicePage()->fillGrid();
            // The counterpart of the refill above: once a row has been picked on this page,
            // refilling the list keeps it.
            EXPECT_EQ(selectedRow(), identifier) << "the row picked here stays picked";
            controller.getSetupWindow()->FRequestedPage = WindowSetup::kPageMode;
        })
        .waitFor("the mode page", [&] { return controller.getSetupWindow()->FShownPage == WindowSetup::kPageMode; })
        .step("to the undelete page", [&] { toPage(KXController::kModeUndelete); })
        .waitFor("the undelete page", onDevicePage())
        .step("the stored selection", [&] { EXPECT_EQ(selectedRow(), identifier); })
        .run();
    gFakeDevices = nullptr;
}


namespace
{
/// The program's key chords while the object lives, as its application object filters them.
struct ChordFilter : wxEventFilter
{
    // wxWidgets passes events to a registered filter before any window sees them, and it keeps the
    // filter's address. Hence the destructor unregisters, and copying is forbidden: a copy would
    // unregister an address that was never added.
    ChordFilter() { wxEvtHandler::AddFilter(this); }
    ~ChordFilter() override { wxEvtHandler::RemoveFilter(this); }
    ChordFilter(const ChordFilter&) = delete;
    ChordFilter& operator=(const ChordFilter&) = delete;
    int FilterEvent(wxEvent& event) override { return KestrelixApp::filterKeyEvent(event); }
};

/// Whole rows the list shows.
int visibleRows()
{
    // Whole-number division drops a row that is partly cut off: a height of 250 with rows of 60
    // gives 4. The max() keeps a row height of 0 from dividing by zero.
    wxGrid* grid = devicePage()->FGridDevices;
    return grid->GetGridWindow()->GetClientSize().GetHeight() / std::max(grid->GetDefaultRowSize(), 1);
}

/// The control lies whole inside the page.
bool insidePage(wxWindow* control)
{
    // GetRect() is relative to the control's parent, so this is meant for direct children of the
    // page. The page's own rectangle starts at 0,0.
    return wxRect(devicePage()->GetClientSize()).Contains(control->GetRect());
}
}  // namespace

// The wizard cannot be resized: the page's layout gives the list four whole rows, also with the
// check box and the line that says why Start is off. H (fixed disks) works wherever the page
// has the keyboard: after the click on the previous page's button took the keyboard away with
// that page, on the list, on a button, on the check box.
TEST(DevicePage, TheListShowsFourRowsAndHWorksWhereverThePageHasTheKeyboard)
{
    FreshHome home("device-page-rows");
    KxAppTest::FakeDeviceManager devices;
    // Six disks, more than the four rows wanted, so the list has to scroll and has no reason to be
    // shorter than its room.
    for (const char* name : {"sdt", "sdu", "sdv", "sdw", "sdx", "sdy"}) {
        auto& disk = devices.disk(std::string("PD:/devices/virtual/block/") + name);
        disk.FVendor = "Generic";
        disk.FModel = std::string("Card Reader ") + name;
        disk.FBlockCount = 102400;
    }
    gFakeDevices = &devices;
    DeviceControllerOf<FakeDevicesController> controller;
    ChordFilter chords;
    WindowSetup* wizard = controller.getSetupWindow();
    // Taken while the wizard still shows its first page, as the width that the device page must
    // not exceed.
    const wxSize modePage = wizard->GetSize();
    // Counts the finished clicks and key strokes. The waits below compare it, so that no step
    // looks at the result while input is still under way.
    int typed = 0;
    // A click as the user's: the button takes the keyboard, and its page goes.
    const auto click = [&](wxWindow* button) {
        // Uses the real pointer, since a made-up button event would not move the keyboard focus.
        // The events are pumped between moving and clicking, so that the button has noticed the
        // pointer before the press.
        wxUIActionSimulator simulator;
        simulator.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(20, 20));
        KxGuiTest::pumpEvents(50);
        simulator.MouseClick();
        KxGuiTest::pumpEvents(50);
        ++typed;
    };
    // With null the focus stays where the page itself put it, which is one of the cases to be
    // tested.
    const auto typeH = [&](wxWindow* focus) {
        if (focus)
            focus->SetFocus();
        KxDialogTest::typeKey(devicePage(), 'H');
        ++typed;
    };
    // Counts how often the chord arrived, so a key handled twice is noticed even though two
    // toggles would leave the setting as it was.
    const auto toggles = [&controller] {
        return std::count(controller.FKeySequences.begin(), controller.FKeySequences.end(), "ToggleHDD");
    };
    const auto expectRoom = [&](const char* state) {
        // Puts the name of the state into the failure messages, as the same checks run for three
        // layouts.
        SCOPED_TRACE(state);
        EXPECT_GE(visibleRows(), PageSelectDevice::kVisibleRows);
        // Which of these controls are shown depends on the mode; a hidden one takes no room and is
        // passed over.
        for (wxWindow* control : std::initializer_list<wxWindow*>{
                 devicePage()->FGridDevices, devicePage()->FButtonBack, devicePage()->FButtonStart,
                 devicePage()->FButtonHelp, devicePage()->FLabelHelp, devicePage()->FLabelStartOff,
                 devicePage()->FCheckFragmented})
            if (control->IsShown()) {
                EXPECT_TRUE(insidePage(control)) << control->GetLabel() << " " << control->GetRect().GetBottom();
            }
        // A wizard of the first page's width, well within the smallest screen (1024x768).
        EXPECT_LE(wizard->GetSize().GetWidth(), modePage.GetWidth());
        // 768 * 2 / 3 is 512 pixels, which leaves a third of the smallest screen free.
        EXPECT_LE(wizard->GetSize().GetHeight(), 768 * 2 / 3);
    };
    Scenario("rows and H")
        .modal("click Undelete", [&] { click(wxWindow::FindWindowById(PageSelectMode::kButtonUndeleteId, wizard)); })
        .waitFor("the device page", [&] { return typed == 1 && onDevicePage()(); })
        .pause(100)
        .step("four rows", [&] { expectRoom("undelete"); })
        .modal("H where the page put the keyboard", [&] { typeH(nullptr); })
        .waitFor("typed", [&] { return typed == 2; })
        .step("fixed disks shown", [&] {
            // One key stroke, one toggle: the filter sees the event first, and the control with
            // the focus must not lead to a second one.
            EXPECT_EQ(toggles(), 1);
            EXPECT_TRUE(controller.getShowAllDevices());
        })
        .modal("H on a button", [&] { typeH(devicePage()->FButtonHelp); })
        .waitFor("typed", [&] { return typed == 3; })
        .step("hidden again", [&] {
            EXPECT_EQ(toggles(), 2);
            EXPECT_FALSE(controller.getShowAllDevices());
            // To the photos' page: the check box below the list.
            controller.setMode(KXController::kModePhotos);
            // Goes by way of the mode page, so that the device page is laid out anew for the
            // photos mode.
            wizard->FRequestedPage = WindowSetup::kPageMode;
        })
        .waitFor("the mode page", [&] { return wizard->FShownPage == WindowSetup::kPageMode; })
        .step("to the photos' page", [&] { wizard->FRequestedPage = WindowSetup::kPageDevice; })
        .waitFor("the device page", onDevicePage())
        .pause(100)
        .step("four rows over the check box", [&] {
            ASSERT_TRUE(devicePage()->FCheckFragmented->IsShown());
            expectRoom("photos");
        })
        .modal("H on the check box", [&] { typeH(devicePage()->FCheckFragmented); })
        .waitFor("typed", [&] { return typed == 4; })
        .step("shown", [&] {
            // The third toggle, so the fixed disks are listed again and there is a row to choose.
            EXPECT_EQ(toggles(), 3);
            // A row Start is off for: the reason under the list takes its lines from the
            // room kept for it.
            chooseRow(0);
            // Switched without turning the page, so the check box of the photos mode stays while
            // the reason appears: the fullest the page gets in this test.
            controller.setMode(KXController::kModeWipe);
            devicePage()->updateStartButton();
        })
        .pause(100)
        .step("four rows over the reason and the check box", [&] {
            ASSERT_TRUE(devicePage()->FLabelStartOff->IsShown());
            // At least two text lines high, so that the room is tested with a reason that wraps
            // and not with a short one.
            EXPECT_GE(devicePage()->FLabelStartOff->GetSize().GetHeight(), 2 * devicePage()->GetCharHeight());
            expectRoom("a reason");
        })
        .run();
    // Cleared before the local manager goes out of scope, as in the other tests with fake devices.
    gFakeDevices = nullptr;
}
