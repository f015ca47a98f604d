// End to end through the engine as the program drives it: image files added as devices, a
// "FileSystemNormal" or "FileSystemUndelete" scan, and a handler whose writers save every file
// under its path and a sanitised name. The saved files are compared with the originals and with
// what The Sleuth Kit's tsk_recover saves from the same image.

#include "EngineImages.h"
#include "KxTest/TestEnv.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "QM/EventHandler.h"
#include "QM/FileWriter.h"
#include "QM/Quillmark.h"
#include "QM/RecoverableFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using KxEngineEndToEnd::images;
using KxEngineEndToEnd::readFile;

/// One path component from a name read off a disk: never empty, no separator, no control
/// character, not "." or ".."; a deleted entry's lost first character becomes "_".
std::string sanitise(std::string name)
{
    if (name.empty() || name == "." || name == "..")
        return "_";
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == '?')
            c = '_';
    return name;
}

/// Saves each file into a folder of its own path below the output folder.
class SavingWriter : public QM::FileWriter
{
public:
    explicit SavingWriter(const fs::path& path) : FPath(path), FOut(path, std::ios::binary) {}
    bool write(const uint8_t* data, uint32_t count) override
    {
        FOut.write(reinterpret_cast<const char*>(data), count);
        return bool(FOut);
    }
    void abort() override { FOut.close(); }
    void finish() override { FOut.close(); }

    fs::path FPath;
    std::ofstream FOut;
};

struct SavedFile
{
    fs::path FPath;  ///< relative to the output folder
    bool FDeleted = false;
    bool FPartial = false;
    bool FCompleted = false;
    int FEnds = 0;
};

class SavingHandler : public QM::EventHandler
{
public:
    explicit SavingHandler(fs::path out) : FOut(std::move(out)) { fs::create_directories(FOut); }

    bool handleProgress(uint64_t, uint64_t, uint64_t, uint64_t) override { return true; }
    bool handleDefect(uint64_t, uint32_t) override { return true; }
    bool handleReadCompleted(uint64_t, uint32_t) override { return true; }
    bool handleFileRecoverableEvent(const QM::RecoverableFile& file, QM::FileWriter*& writer) override
    {
        fs::path relative;
        std::string path = file.getPath();
        for (size_t begin = 0, slash; (slash = path.find('/', begin)) != std::string::npos; begin = slash + 1)
            relative /= sanitise(path.substr(begin, slash - begin));
        std::string name = sanitise(file.getName());
        fs::path target = relative / name;
        for (int n = 1; FFiles.count(target.string()); ++n)
            target = relative / (name + " (" + std::to_string(n) + ")");
        const fs::path full = FOut / target;
        EXPECT_EQ(full.lexically_normal().string().rfind(FOut.lexically_normal().string(), 0), 0u);
        fs::create_directories(full.parent_path());
        auto saving = std::make_unique<SavingWriter>(full);
        writer = saving.get();
        SavedFile& saved = FFiles[target.string()];
        saved.FPath = target;
        saved.FDeleted = file.isDeleted();
        FWriters[saving.get()] = target.string();
        FOwned.push_back(std::move(saving));
        return true;
    }
    bool handleRecoveryCompleted(const QM::RecoverableFile& file, QM::FileWriter* writer) override
    {
        SavedFile& saved = FFiles.at(FWriters.at(writer));
        saved.FPartial = file.isPartial();
        saved.FCompleted = true;
        ++saved.FEnds;
        return true;
    }
    bool handleRecoveryCanceled(const QM::RecoverableFile& file, QM::FileWriter* writer) override
    {
        SavedFile& saved = FFiles.at(FWriters.at(writer));
        saved.FPartial = file.isPartial();
        ++saved.FEnds;
        return true;
    }

    std::string bytes(const std::string& relative) const { return readFile(FOut / relative); }

    fs::path FOut;
    std::map<std::string, SavedFile> FFiles;  ///< by relative path
    std::map<const QM::FileWriter*, std::string> FWriters;
    std::vector<std::unique_ptr<SavingWriter>> FOwned;
};

/// Scans an image file as the program would, after the scan mode's settings.
struct ImageScan
{
    ImageScan(const std::string& image, const std::string& label, bool undelete = false)
        : FHandler(KxTest::workDir() / ("saved-" + label))
    {
        fs::remove_all(FHandler.FOut);
        fs::create_directories(FHandler.FOut);
        FPath = images() / image;
        EXPECT_EQ(FEngine.addVirtualDevice(FPath.string()), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.rescanDevices(), ErrorCodes::resOK);
        for (uint32_t i = 0; i < FEngine.getVirtualDeviceCount(); ++i)
            if (fs::equivalent(FEngine.getVirtualDevice(i)->getFileName(), FPath))
                FDevice = FEngine.getVirtualDevice(i);
        EXPECT_NE(FDevice, nullptr);
        // "FileSystemUndelete" or "FileSystemNormal".
        EXPECT_EQ(FEngine.setFileSystemScan(true), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setDeletedOnly(undelete), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setAnalysisDepth(1), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.setScannerMode(undelete ? 0 : 1), ErrorCodes::resOK);
        FEngine.setEventHandler(&FHandler);
    }
    ~ImageScan() { FEngine.setEventHandler(nullptr); }

    ErrorCodes::EResult scan() { return FEngine.scan(FDevice); }

    QM::Quillmark FEngine;
    SavingHandler FHandler;
    fs::path FPath;
    QM::Device* FDevice = nullptr;
};

/// Files tsk_recover -e saves, by relative path, without the file system's own metadata files.
std::map<std::string, std::string> tskRecover(const fs::path& image, const std::string& label)
{
    fs::path out = KxTest::workDir() / ("tsk-" + label);
    fs::remove_all(out);
    KxTest::CommandResult run = KxTest::runCommand("tsk_recover -e " + KxTest::shellQuote(image.string()) + " " +
                                                   KxTest::shellQuote(out.string()));
    EXPECT_EQ(run.FExitCode, 0) << run.FOutput;
    std::map<std::string, std::string> files;
    if (!fs::exists(out))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '$')
            files[fs::relative(entry.path(), out).string()] = readFile(entry.path());
    return files;
}

struct ImageCase
{
    const char* FImage;
    const char* FLabel;
    /// What CUT.BIN keeps. exFAT: the two clusters its chain still has, marked partial. FAT:
    /// the scanner reads a chain that does not match the size as contiguous clusters, which
    /// for this contiguous file gives all of it; the peer stops at the chain's end.
    uint64_t FCutBytes;
    bool FCutPartial;
    /// Files whose bytes differ from tsk_recover's, with the reason in the closing note.
    std::set<std::string> FDifferFromPeer;
};

class FileSystemEndToEnd : public ::testing::TestWithParam<ImageCase>
{
protected:
    void SetUp() override
    {
        KX_REQUIRE_TOOL("mkfs.fat");
        KX_REQUIRE_TOOL("mkfs.exfat");
        KX_REQUIRE_TOOL("mcopy");
        KX_REQUIRE_FIXTURE(KxTest::engineImages());
    }
};

TEST_P(FileSystemEndToEnd, SavesWhatTheOriginalsAndThePeerHold)
{
    const ImageCase& c = GetParam();
    ImageScan run(c.FImage, c.FLabel);
    ASSERT_EQ(run.scan(), ErrorCodes::resOK);
    const SavingHandler& saved = run.FHandler;
    for (const auto& [path, file] : saved.FFiles)
        EXPECT_EQ(file.FEnds, 1) << path;

    // Present files, and deleted ones whose clusters nothing took, are the originals.
    const fs::path payload = images() / "payload";
    const std::map<std::string, std::string> originals = {
        {"DCIM/100KXCAM/IMG_0001.JPG", "IMG_0001.JPG"}, {"DCIM/100KXCAM/IMG_0002.JPG", "IMG_0002.JPG"},
        {"PICTURE.PNG", "PICTURE.PNG"},                 {"ANIM.GIF", "ANIM.GIF"},
        {"MISC/NEW.BIN", "NEW.BIN"},                    {"MISC/D.BIN", "D.BIN"},
    };
    for (const auto& [path, original] : originals) {
        ASSERT_TRUE(saved.FFiles.count(path)) << path;
        EXPECT_FALSE(saved.FFiles.at(path).FPartial) << path;
        EXPECT_TRUE(saved.bytes(path) == readFile(payload / original)) << path;  // not printed: binary
    }
    std::string gone;
    for (const auto& [path, file] : saved.FFiles)
        if (file.FDeleted && path.find("ONE.JPG") != std::string::npos)
            gone = path;
    ASSERT_FALSE(gone.empty());
    EXPECT_TRUE(saved.bytes(gone) == readFile(payload / "GONE.JPG"));

    // A partial mark sits only on the file whose chain was cut, which keeps what it has.
    for (const auto& [path, file] : saved.FFiles)
        EXPECT_EQ(file.FPartial, c.FCutPartial && path == "DCIM/100KXCAM/CUT.BIN") << path;
    ASSERT_TRUE(saved.FFiles.count("DCIM/100KXCAM/CUT.BIN"));
    const std::string cut = saved.bytes("DCIM/100KXCAM/CUT.BIN");
    EXPECT_EQ(cut.size(), c.FCutBytes);
    EXPECT_TRUE(cut == readFile(payload / "CUT.BIN").substr(0, c.FCutBytes));

    // Everything the peer saves is saved too, with the same bytes unless listed.
    if (!KxTest::haveTool("tsk_recover"))
        GTEST_SKIP() << "tsk_recover is not installed";
    std::set<std::string> differing;
    for (const auto& [path, bytes] : tskRecover(run.FPath, c.FLabel)) {
        ASSERT_TRUE(saved.FFiles.count(path)) << path << " saved by tsk_recover only";
        if (saved.bytes(path) != bytes)
            differing.insert(path);
    }
    EXPECT_EQ(differing, c.FDifferFromPeer);
}

INSTANTIATE_TEST_SUITE_P(Images, FileSystemEndToEnd,
                         ::testing::Values(ImageCase{"engine-fat32.img", "fat32", 20000, false,
                                                     {"DCIM/100KXCAM/CUT.BIN"}},
                                           ImageCase{"engine-exfat.img", "exfat", 8192, true, {"MISC/OLD.BIN"}}),
                         [](const auto& info) { return std::string(info.param.FLabel); });

TEST(FileSystemEndToEnd, UndeleteSavesOnlyDeletedFiles)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_FIXTURE(KxTest::engineImages());
    for (const char* image : {"engine-fat32.img", "engine-exfat.img"}) {
        ImageScan run(image, std::string("undelete-") + image, true);
        ASSERT_EQ(run.scan(), ErrorCodes::resOK);
        ASSERT_FALSE(run.FHandler.FFiles.empty()) << image;
        for (const auto& [path, file] : run.FHandler.FFiles)
            EXPECT_TRUE(file.FDeleted) << image << " " << path;
    }
}

TEST(FileSystemEndToEnd, AWindowOverAPartitionSavesWhatAScanOfThePartitionSaves)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("sfdisk");
    KX_REQUIRE_FIXTURE(KxTest::engineImages());
    ImageScan partition("engine-fat32.img", "partition");
    ASSERT_EQ(partition.scan(), ErrorCodes::resOK);

    ImageScan window("engine-mbr.img", "window");
    // The partition's 81920 sectors from sector 2048, read in blocks of 4096 bytes.
    ASSERT_EQ(window.FEngine.setScanRange(4096, 2048, 2048 + 81920), ErrorCodes::resOK);
    ASSERT_EQ(window.scan(), ErrorCodes::resOK);

    ASSERT_EQ(window.FHandler.FFiles.size(), partition.FHandler.FFiles.size());
    for (const auto& [path, file] : partition.FHandler.FFiles) {
        ASSERT_TRUE(window.FHandler.FFiles.count(path)) << path;
        EXPECT_EQ(window.FHandler.FFiles.at(path).FPartial, file.FPartial) << path;
        EXPECT_TRUE(window.FHandler.bytes(path) == partition.FHandler.bytes(path)) << path;
    }
}

class QuietLog : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!std::getenv("KX_TEST_DEBUG_LOG"))
            Log::globalThreshold.store(Log::llInfo);
    }
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new QuietLog);

}  // namespace
