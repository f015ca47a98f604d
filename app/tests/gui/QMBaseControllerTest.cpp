// The recovery program's controller layer on the default data: start-up, device icons and
// scan-mode pictures, and whole scans of a generated FAT32 card through the scan thread, the
// scan result and the save step into "<save folder>/<YYYY-MM-DD hh.mm>/<category>/", driven by
// the periodic update as the 50 ms timer drives it. Fault injection and a full target file
// system show that every kept item is saved or reported.

#include "QMApp/QMBaseController.h"

#include "AppTestSupport.h"
#include "Harness.h"

#include "OEM/Group.h"
#include "OEM/OEMError.h"
#include "OEM/TypedValue.h"
#include "QM/Device.h"
#include "QMApp/DeviceIcons.h"
#include "QMApp/SaveEventHandler.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/WorkDirectories.h"
#include "Utils/UnicodeConversion.h"

#include "KxTest/EngineImages.h"
#include "KxTest/ScopedEnv.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class PipelineController : public KxGuiTest::TestControllerOf<QMApp::QMBaseController>
{
public:
    void setPretendSaveErrors(bool on) { FPretendSaveErrors = on; }
};

/// Records every report of the save step; answers the retry questions from a queue (empty:
/// no).
struct RecordingSaveHandler : QMApp::SaveEventHandler
{
    void onFileSaveStarted(const std::string& source, const std::string&) override
    {
        ++FStarted;
        FStartedSources.push_back(source);
    }
    void onFileSaveFailed(const std::string& source, const std::string&, ErrorCodes::EResult result) override
    {
        FFailed[source] = result;
    }
    void onFileSaved(const std::string& source, const std::string& target) override { FSaved[source] = target; }
    void onFileSaveProgress(const std::string&, const std::string&, uint64_t, uint64_t) override {}
    void onFileSkipped(const std::string& source, const std::string&) override { FSkipped.push_back(source); }
    void onSaveFinished() override { FFinished = true; }
    void onSaveAborted(ErrorCodes::EResult result) override { FAborted = result; }
    bool askRetryOutOfSpace() override { return answer(); }
    bool askRetryAccessDenied() override { return answer(); }
    bool answer()
    {
        ++FQuestions;
        if (FAnswers.empty())
            return false;
        const bool yes = FAnswers.front();
        FAnswers.pop_front();
        if (FOnQuestion)
            FOnQuestion();
        return yes;
    }

    int FStarted = 0;
    std::vector<std::string> FStartedSources;
    int FQuestions = 0;
    std::map<std::string, std::string> FSaved;
    std::map<std::string, ErrorCodes::EResult> FFailed;
    std::vector<std::string> FSkipped;
    bool FFinished = false;
    std::optional<ErrorCodes::EResult> FAborted;
    std::deque<bool> FAnswers;
    std::function<void()> FOnQuestion;
};

fs::path engineImages() { return KxTest::engineImages().FFolder; }

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Ticks the controller every 50 ms until the condition holds (or a minute has passed).
template <class Condition>
bool tickUntil(PipelineController& controller, Condition done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        controller.periodicUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

/// The controller set up as the recover flow leaves it: every category, the card image
/// selected, the mode chosen.
void prepareScan(PipelineController& controller, const fs::path& image, const fs::path& save, QMApp::EScanMode mode)
{
    QMApp::ControllerModel::setSaveDirectory(save.string());
    for (QMApp::EDataTypeCategory category : {QMApp::dtcImage, QMApp::dtcVideo, QMApp::dtcAudio, QMApp::dtcOther})
        controller.setCategoryEnabled(category, true);
    controller.applyEnabledCategories();
    ASSERT_NE(QMApp::ControllerModel::addImageFile(image.string()), nullptr);
    QMApp::ControllerModel::setSelectedDevice(image.string());
    controller.setScanMode(mode);
    // The scratch space in the test's folder, as the user would choose it: this machine's disk
    // may be listed as no fixed disk, and hold less than the gigabyte a volume must keep free.
    controller.rescanDevices();
    const std::string scratch = (KxTest::workDir() / "scratch").string();
    fs::create_directories(scratch);
    QMApp::WorkDirectories& work = controller.getWorkDirectories();
    work.initVolumeList({{scratch}});
    work.loadSettings(scratch + "|" + scratch + "|true|1");
    work.setMinimumFreeBytes(0);
}

void scanAndSave(PipelineController& controller, RecordingSaveHandler& handler)
{
    controller.startScan();
    ASSERT_TRUE(controller.isScanning());
    ASSERT_TRUE(tickUntil(controller, [&] { return !controller.isScanning() || controller.isScanSuspended(); }));
    ASSERT_FALSE(controller.isScanSuspended()) << "the scan waits for scratch space";
    ASSERT_EQ(controller.getScanResult()->getErrorCode(), ErrorCodes::resOK);
    controller.setSaveEventHandler(&handler);
    controller.startSave();
    // The periodic update only notes a question; the flow asks it, as here.
    ASSERT_TRUE(tickUntil(controller, [&] {
        if (controller.pendingSaveQuestion() != ErrorCodes::resOK)
            controller.resolveSaveQuestion();
        return !controller.isSaving();
    }));
    controller.setSaveEventHandler(nullptr);
}

/// Moves the test program into a mount namespace of its own (once), so that what the tests
/// mount is seen by nobody else and goes with the process.
bool ownMountNamespace()
{
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return privateMounts;
}

/// The scratch space in a folder of the test (on disk, as the scratch space must be).
struct ScratchInWorkFolder
{
    ScratchInWorkFolder()
        : FFolder((fs::create_directories(KxTest::workDir() / "scratch"), KxTest::workDir() / "scratch")),
          FTmp("TMPDIR", FFolder.c_str())
    {
    }
    fs::path FFolder;
    KxEnvTest::ScopedEnv FTmp;
};

}  // namespace

TEST(QMBaseController, StartsOnTheDefaultDataWithIconsAndScanModePictures)
{
    KxAppTest::FreshHome home("qm-start");
    PipelineController controller;
    ASSERT_NE(controller.getScanResult(), nullptr);
    EXPECT_TRUE(controller.getScanResult()->getForceThumbSize());
    EXPECT_EQ(controller.getDecoderPath(), controller.getApplicationExecutablePath() + "Tessary");
    // The start-up folder is no search folder.
    for (const std::wstring& folder : controller.getSearchFolders())
        EXPECT_NE(Utils::toUTF8(folder), controller.getStartupPath());
    ASSERT_EQ(controller.getDeviceIcons()->icons().size(), 6u);
    // Without a device only DeviceClass=dcVirtual exists: the image-file icon.
    EXPECT_EQ(controller.getDeviceIcons()->findIcon(nullptr), 1);
    EXPECT_TRUE(QMApp::QMBaseController::getDefaultDeviceIcon().IsOk());
    EXPECT_EQ(QMApp::QMBaseController::getDefaultDeviceIcon().GetWidth(), 48);
    for (int mode = -1; mode <= 5; ++mode)
        EXPECT_EQ(controller.getScanModeBitmap(static_cast<QMApp::EScanMode>(mode)).GetWidth(), 32) << mode;
    EXPECT_FALSE(controller.getBrandBitmap("NoSuchBrand").IsOk());
}

TEST(QMBaseController, DeviceIconsTakeTheFirstFittingIconAndRefuseAnInvalidPattern)
{
    KxAppTest::FreshHome home("qm-icons");
    PipelineController controller;
    OEM::Group icons("Icons", "");
    const std::vector<uint8_t> png = KxAppTest::readBytes(std::string(KX_GRAPHICS_DIR) + "/device-usb.png");
    OEM::Group* usb = icons.addGroup("USB", "");
    usb->addValue("BusType", "", OEM::TypedValue("usb"));
    usb->addValue("Image", "", OEM::TypedValue(png));
    OEM::Group* any = icons.addGroup("Any", "");
    any->addValue("Image", "", OEM::TypedValue(png));
    QMApp::DeviceIcons table;
    table.initFromOEM(icons);
    EXPECT_EQ(table.findIcon(nullptr), 1);  // no BusType without a device

    OEM::Group broken("Icons", "");
    OEM::Group* bad = broken.addGroup("Bad", "");
    bad->addValue("DeviceClass", "", OEM::TypedValue("dc"));
    bad->addValue("BusType", "", OEM::TypedValue("usb"));
    bad->addValue("Model", "", OEM::TypedValue("(unclosed"));
    bad->addValue("Image", "", OEM::TypedValue(png));
    QMApp::DeviceIcons refused;
    EXPECT_THROW(refused.initFromOEM(broken), OEM::OEMError);
}

TEST(QMBaseController, ScanOfACardSavesEveryFileIntoTheDatedCategoryFolders)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(KxTest::engineImages());
    KxAppTest::FreshHome home("qm-scan");
    ScratchInWorkFolder scratch;
    const fs::path save = KxTest::workDir() / "qm-scan-saved";
    fs::remove_all(save);
    PipelineController controller;
    prepareScan(controller, engineImages() / "engine-fat32.img", save, QMApp::smFileSystemNormal);

    RecordingSaveHandler handler;
    scanAndSave(controller, handler);
    const std::string session = controller.getSessionFolder();
    const fs::path folder = save / session;
    EXPECT_TRUE(handler.FFinished);
    EXPECT_TRUE(handler.FFailed.empty());
    EXPECT_EQ(handler.FSaved.size(), controller.getSaveTotal());
    EXPECT_FLOAT_EQ(controller.getSaveProgress(), 1.0f);

    const fs::path payload = engineImages() / "payload";
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "PICTURE.PNG", "ANIM.GIF"})
        EXPECT_TRUE(bytesOf(folder / "Pictures" / name) == bytesOf(payload / name)) << name;
    for (const char* name : {"NEW.BIN", "D.BIN"})
        EXPECT_TRUE(bytesOf(folder / "Other files" / name) == bytesOf(payload / name)) << name;
    // The deleted photo whose clusters stayed free, under whatever name its entry gives.
    bool gone = false;
    for (const auto& entry : fs::directory_iterator(folder / "Pictures"))
        gone = gone || bytesOf(entry.path()) == bytesOf(payload / "GONE.JPG");
    EXPECT_TRUE(gone);
    // A file whose chain was cut is never beside the whole files under its name.
    if (controller.getIncompleteCount() > 0) {
        EXPECT_FALSE(fs::exists(folder / "Other files/CUT.BIN"));
        EXPECT_TRUE(fs::exists(folder / "Incomplete/CUT.BIN"));
    }
    // Every saved item now follows its saved file.
    for (const auto& item : controller.getScanResult()->items())
        EXPECT_TRUE(fs::exists(item->getWorkFileName())) << item->getWorkFileName();

    // A second scan in the same minute gets its own folder.
    controller.getScanResult()->clear();
    RecordingSaveHandler second;
    scanAndSave(controller, second);
    if (controller.getSessionFolder().substr(0, 16) == session.substr(0, 16)) {
        EXPECT_EQ(controller.getSessionFolder(), session + " (2)");
    }
    EXPECT_TRUE(fs::exists(save / controller.getSessionFolder() / "Pictures/IMG_0001.JPG"));
}

TEST(QMBaseController, WithFaultsEveryKeptItemIsSavedOrReported)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(KxTest::engineImages());
    KxAppTest::FreshHome home("qm-faults");
    ScratchInWorkFolder scratch;
    const fs::path save = KxTest::workDir() / "qm-faults-saved";
    fs::remove_all(save);
    PipelineController controller;
    controller.setPretendSaveErrors(true);
    prepareScan(controller, engineImages() / "engine-fat32.img", save, QMApp::smFileSystemNormal);
    // Several rounds, so that some saves fail (about three in a hundred).
    size_t reported = 0;
    size_t kept = 0;
    for (int round = 0; round < 6; ++round) {
        controller.getScanResult()->clear();
        RecordingSaveHandler handler;
        handler.FAnswers.assign(100, true);  // retry after out of space or access denied
        scanAndSave(controller, handler);
        EXPECT_TRUE(handler.FFinished);
        kept += controller.getSaveTotal();
        reported += handler.FSaved.size() + handler.FFailed.size() + handler.FSkipped.size();
        for (const auto& [source, target] : handler.FSaved)
            EXPECT_TRUE(fs::exists(target)) << target;
        for (const auto& [source, result] : handler.FFailed)
            EXPECT_TRUE(result != ErrorCodes::resOutOfSpace && result != ErrorCodes::resAccessDenied);
    }
    EXPECT_EQ(reported, kept);
}

TEST(QMBaseController, AFullTargetAsksAndRetriesTheFileFirstOrAbortsKeepingTheSavedFiles)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(KxTest::engineImages());
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (!ownMountNamespace())
        GTEST_SKIP() << "no mount namespace of our own";
    KxAppTest::FreshHome home("qm-full");
    ScratchInWorkFolder scratch;
    const fs::path save = KxTest::workDir() / "qm-full-saved";
    (void)::umount2(save.c_str(), MNT_DETACH);
    fs::remove_all(save);
    fs::create_directories(save);
    ASSERT_EQ(::mount("tmpfs", save.c_str(), "tmpfs", 0, "size=256k"), 0);

    PipelineController controller;
    prepareScan(controller, engineImages() / "engine-fat32.img", save, QMApp::smFileSystemNormal);

    // No: the step ends; what was saved stays, and follows its saved file.
    RecordingSaveHandler refuse;
    scanAndSave(controller, refuse);
    EXPECT_EQ(refuse.FQuestions, 1);
    ASSERT_TRUE(refuse.FAborted.has_value());
    EXPECT_EQ(*refuse.FAborted, ErrorCodes::resOutOfSpace);
    EXPECT_FALSE(refuse.FFinished);
    for (const auto& [source, target] : refuse.FSaved)
        EXPECT_TRUE(fs::exists(target)) << target;

    // Yes, after room was made: the failed file is saved, before the rest.
    controller.getScanResult()->clear();
    RecordingSaveHandler retry;
    retry.FAnswers = {true};
    retry.FOnQuestion = [&] { ASSERT_EQ(::mount("tmpfs", save.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0); };
    scanAndSave(controller, retry);
    EXPECT_EQ(retry.FQuestions, 1);
    EXPECT_TRUE(retry.FFinished);
    EXPECT_TRUE(retry.FFailed.empty());
    EXPECT_EQ(retry.FSaved.size(), controller.getSaveTotal());
    // The file that hit the full disk was tried again right after the answer.
    size_t again = 0;
    for (size_t i = 1; i < retry.FStartedSources.size(); ++i)
        again += retry.FStartedSources[i] == retry.FStartedSources[i - 1];
    EXPECT_EQ(again, 1u);
    EXPECT_EQ(retry.FStartedSources.size(), controller.getSaveTotal() + 1);
    (void)::umount2(save.c_str(), MNT_DETACH);
}

TEST(QMBaseController, AScratchVolumeOnTheScannedLoopDeviceGetsNoWorkFile)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("losetup");
    KX_REQUIRE_FIXTURE(KxTest::engineImages());
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching and mounting a loop device needs root";
    if (!ownMountNamespace())
        GTEST_SKIP() << "no mount namespace of our own";
    KX_REQUIRE_TOOL("mkfs.ext4");
    // An ext4 volume (mountable wherever the kernel has no vfat) holding one photo, scanned
    // by content.
    const fs::path image = KxTest::workDir() / "qm-loop-card.img";
    fs::remove(image);
    ASSERT_EQ(KxTest::runCommand("truncate -s 16M " + KxTest::shellQuote(image.string()) + " && mkfs.ext4 -q -F " +
                                 KxTest::shellQuote(image.string()))
                  .FExitCode,
              0);
    KxTest::LoopDevice loop(image);
    if (!loop.valid())
        GTEST_SKIP() << "no loop device could be attached";
    (void)KxTest::runCommand("udevadm settle -t 5 2>/dev/null");
    const fs::path mounted = KxTest::workDir() / "qm-loop-mnt";
    (void)::umount2(mounted.c_str(), MNT_DETACH);
    fs::create_directories(mounted);
    if (::mount(loop.device().c_str(), mounted.c_str(), "ext4", 0, nullptr) != 0)
        GTEST_SKIP() << "the card's volume could not be mounted";
    struct Unmount
    {
        fs::path FPath;
        ~Unmount() { (void)::umount2(FPath.c_str(), MNT_DETACH); }
    } unmount{mounted};
    fs::copy_file(engineImages() / "payload/IMG_0001.JPG", mounted / "IMG_0001.JPG");
    ::sync();

    KxAppTest::FreshHome home("qm-loop");
    ScratchInWorkFolder scratch;
    const fs::path save = KxTest::workDir() / "qm-loop-saved";
    fs::remove_all(save);
    PipelineController controller;
    QMApp::ControllerModel::setSaveDirectory(save.string());
    for (QMApp::EDataTypeCategory category : {QMApp::dtcImage, QMApp::dtcVideo, QMApp::dtcAudio, QMApp::dtcOther})
        controller.setCategoryEnabled(category, true);
    controller.applyEnabledCategories();
    controller.setShowAllDevices(true);
    controller.rescanDevices();
    const std::string identifier = "PD:/devices/virtual/block/" + loop.device().substr(5);
    ASSERT_NE(controller.findDevice(identifier), nullptr) << identifier;
    QMApp::ControllerModel::setSelectedDevice(identifier);
    controller.setScanMode(QMApp::smContentNonOverlapping);
    // The card's own volume first in line for scratch space, the test's folder after it.
    QMApp::WorkDirectories& work = controller.getWorkDirectories();
    work.initVolumeList({{mounted.string()}, {scratch.FFolder.string()}});
    work.loadSettings(mounted.string() + "|" + mounted.string() + "|true|1;" + scratch.FFolder.string() + "|" +
                      scratch.FFolder.string() + "|true|2");
    work.setMinimumFreeBytes(0);

    work.loadScratchDirName();
    const fs::path cardScratch = work.scratchFolder(work.volumes().front());
    ASSERT_NE(cardScratch, mounted);
    bool workFileOnCard = false;
    controller.FOnTick = [&] {
        std::error_code error;
        workFileOnCard = workFileOnCard || (fs::exists(cardScratch, error) && !fs::is_empty(cardScratch, error));
    };
    RecordingSaveHandler handler;
    scanAndSave(controller, handler);
    controller.FOnTick = nullptr;
    EXPECT_TRUE(work.volumes().front().SwitchedOff);
    EXPECT_FALSE(workFileOnCard) << cardScratch;
    // The scan used the other volume: the card's photo is saved.
    EXPECT_TRUE(handler.FFinished);
    bool saved = false;
    for (const auto& [source, target] : handler.FSaved)
        saved = saved || bytesOf(target) == bytesOf(engineImages() / "payload/IMG_0001.JPG");
    EXPECT_TRUE(saved);
}
