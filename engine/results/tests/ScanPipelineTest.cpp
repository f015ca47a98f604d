// The road from found file to saved file without windows, as the controller drives it: the
// scan thread's events taken every 50 ms into the scan result, then the save thread into a
// dated folder. Over the engine's generated card images, with the save folder on another file
// system than the scratch space (copies) and on the same one (renames).

#include "KxTest/EngineImages.h"
#include "KxTest/TestEnv.h"

#include "QM/Quillmark.h"
#include "QMApp/SaveThread.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/ScanThread.h"
#include "QMApp/WorkDirectories.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

namespace
{

namespace fs = std::filesystem;

fs::path engineImages() { return KxTest::engineImages().FFolder; }

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// A folder on a file system of its own (a tmpfs in this process's own mount namespace).
struct OtherFileSystem
{
    explicit OtherFileSystem(const fs::path& path) : FPath(path)
    {
        fs::create_directories(path);
        static const bool privateMounts =
            ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        FMounted = privateMounts && ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64m") == 0;
    }
    ~OtherFileSystem()
    {
        if (FMounted)
            (void)::umount2(FPath.c_str(), MNT_DETACH);
    }
    fs::path FPath;
    bool FMounted = false;
};

std::string datedFolderName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, "%04i-%02i-%02i %02i.%02i", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return name;
}

struct PipelineCase
{
    const char* FImage;
    bool FSaveAcross;
};

class ScanPipeline : public ::testing::TestWithParam<PipelineCase>
{
};

TEST_P(ScanPipeline, SavesEveryFileByteForByteAndLeavesNoWorkFile)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("mkfs.exfat");
    KX_REQUIRE_FIXTURE(KxTest::engineImages());
    const PipelineCase& c = GetParam();
    const std::string label = std::string(c.FImage) + (c.FSaveAcross ? "-across" : "-same");
    const fs::path base = KxTest::workDir() / ("pipeline-" + label);
    fs::remove_all(base);
    fs::create_directories(base / "scratch-volume");
    OtherFileSystem other(base / "other");
    if (c.FSaveAcross && !other.FMounted)
        GTEST_SKIP() << "no second file system can be mounted here";
    const fs::path saveRoot = c.FSaveAcross ? other.FPath : base / "saved";

    // The engine and the scan as the recover flow sets them up.
    QM::Quillmark engine;
    const fs::path image = engineImages() / c.FImage;
    ASSERT_EQ(engine.addVirtualDevice(image.string()), ErrorCodes::resOK);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    ASSERT_EQ(engine.setFileSystemScan(true), ErrorCodes::resOK);
    ASSERT_EQ(engine.setScannerMode(1), ErrorCodes::resOK);
    std::string identifier;
    for (uint32_t i = 0; i < engine.getVirtualDeviceCount(); ++i)
        identifier = engine.getVirtualDevice(i)->getIdentifier();
    QMApp::WorkDirectories scratch;
    scratch.setScratchDirName(".kestrelix-scratch");
    const std::string volume = (base / "scratch-volume").string();
    scratch.initVolumeList({{volume}});
    scratch.loadSettings(volume + "|" + volume + "|true|1");
    scratch.setMinimumFreeBytes(0);
    scratch.prepareScan();
    QMApp::ScanResult result(16, 160, 120, 32, 1024, 768, "/nonexistent/Tessary");

    {
        QMApp::ScanThread thread(&engine, identifier, scratch);
        ASSERT_TRUE(thread.start());
        // The controller's 50 ms timer: at most 10 events per tick while the scan runs.
        for (bool running = true; running;) {
            running = thread.isRunning();
            for (int i = 0; i < 10 || !running; ++i) {
                QMApp::ScanThreadEvent* event = thread.takeEvent();
                if (!event)
                    break;
                result.handleScanThreadEvent(*event);
                delete event;
            }
            result.tickImageCaches();
            if (running)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(thread.progress().FResult, ErrorCodes::resOK);
    }
    ASSERT_FALSE(result.items().empty());

    // The save step: kept, recovered items in the order found; partial ones apart.
    const fs::path folder = saveRoot / datedFolderName();
    fs::create_directories(folder / "Incomplete");
    QMApp::SaveThread saver;
    ASSERT_TRUE(saver.start());
    std::map<std::string, QMApp::ScanResultItem*> bySource;
    size_t queued = 0;
    for (const auto& item : result.items()) {
        ASSERT_EQ(item->getRecoveryState(), QMApp::irsRecovered) << item->getTargetFileName();
        item->closeWorkFile();
        const fs::path target = (item->isPartial() ? folder / "Incomplete" : folder) / item->getTargetFileName();
        bySource[item->getWorkFileName()] = item.get();
        saver.queueSave(item->getWorkFileName(), target.string());
        ++queued;
    }
    size_t ended = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ended < queued && std::chrono::steady_clock::now() < limit) {
        while (QMApp::SaveThreadEvent* event = saver.takeEvent()) {
            if (event->FKind == QMApp::steFileSaveCompleted) {
                bySource.at(event->FSource)
                    ->discardWorkFile(static_cast<QMApp::SaveThreadEventFileSaveCompleted*>(event)->FSavedPath);
                ++ended;
            } else if (event->FKind == QMApp::steFileSaveFailed) {
                ADD_FAILURE() << event->FSource << " -> " << event->FTarget << ": "
                              << static_cast<QMApp::SaveThreadEventFileSaveFailed*>(event)->FResult;
                ++ended;
            }
            delete event;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ended, queued);
    EXPECT_TRUE(saver.failures().empty());

    // The originals, under their names; the deleted photo whose clusters stayed free too.
    const fs::path payload = engineImages() / "payload";
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "PICTURE.PNG", "ANIM.GIF", "NEW.BIN", "D.BIN"})
        EXPECT_TRUE(readAll(folder / name) == readAll(payload / name)) << name;
    bool gone = false;
    for (const auto& entry : fs::directory_iterator(folder))
        gone = gone || (entry.is_regular_file() && readAll(entry.path()) == readAll(payload / "GONE.JPG"));
    EXPECT_TRUE(gone);
    // The file whose chain was cut is saved apart when it is marked partial.
    const std::string cut = readAll(payload / "CUT.BIN");
    const fs::path incomplete = folder / "Incomplete/CUT.BIN";
    if (fs::exists(incomplete)) {
        EXPECT_FALSE(fs::exists(folder / "CUT.BIN"));
        EXPECT_TRUE(cut.compare(0, fs::file_size(incomplete), readAll(incomplete)) == 0);
    }

    // Nothing of the scratch space is left.
    result.clear();
    scratch.removeScratchDirs();
    EXPECT_FALSE(fs::exists(base / "scratch-volume/.kestrelix-scratch"));
}

INSTANTIATE_TEST_SUITE_P(Images, ScanPipeline,
                         ::testing::Values(PipelineCase{"engine-fat32.img", true}, PipelineCase{"engine-fat32.img", false},
                                           PipelineCase{"engine-exfat.img", true}),
                         [](const auto& info) {
                             std::string name = info.param.FImage;
                             name = name.substr(7, name.size() - 11);
                             return name + (info.param.FSaveAcross ? "Across" : "Same");
                         });

}  // namespace
