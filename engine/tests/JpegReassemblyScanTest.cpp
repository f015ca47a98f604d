// Content scans with reassembly on, through the whole engine: photos that the file system cut
// into pieces come out byte-identical, and photos in one piece come out as carving gives them.
// The images are those of contentrecognition's make_fragmented_jpegs.py: a raw image of cut
// photos at 4 KiB units, and a FAT16 card whose deleted photo continues behind another file.

#include "EngineTestSupport.h"
#include "KxTest/TestEnv.h"
#include "QM/Quillmark.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{

using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;
using KxEngineTest::RecordedFile;
using KxEngineTest::RecordingHandler;

const KxTest::GeneratedFixture& fixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "contentrecognition/tests/fixtures/make_fragmented_jpegs.py",
                                     {},
                                     {"convert", "cjpeg", "jpegtran", "mkfs.fat", "mcopy"}});
}

std::filesystem::path fixtures() { return fixture().FFolder; }

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Photo
{
    std::string FName;
    size_t FGaps = 0;
};

/// The photos the manifest places on the image.
std::vector<Photo> photosOn(const std::string& image)
{
    std::vector<Photo> photos;
    std::ifstream in(fixtures() / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string on, digest;
        Photo photo;
        uint64_t start = 0, span = 0, size = 0, offset = 0, length = 0;
        fields >> on >> photo.FName >> start >> span >> size >> digest;
        while (fields >> offset >> length)
            ++photo.FGaps;
        if (on == image)
            photos.push_back(photo);
    }
    return photos;
}

/// The bytes of every file a content scan of the image (JPEG types only) saved; with
/// incomplete, those it listed as incomplete apart.
std::vector<std::vector<uint8_t>> savedFiles(const std::string& image, bool reassembly,
                                             std::vector<std::vector<uint8_t>>* incomplete = nullptr)
{
    MemoryDeviceManager manager;
    manager.add(image, MemoryDisk::fromFile(fixtures() / image));
    QM::Quillmark engine(&manager);
    EXPECT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    QM::Device* device = engine.findVirtualDevice(image.c_str());
    EXPECT_NE(device, nullptr);
    for (uint32_t i = 0; i < engine.getFileTypeCount(); ++i)
        engine.setFileTypeEnabled(engine.getFileType(i), false);
    for (FileInf::EFileType type : {FileInf::ftExifJPEG, FileInf::ftJFIFJPEG, FileInf::ftGenericJPEG})
        engine.setFileTypeEnabled(type, true);
    EXPECT_EQ(engine.setFileSystemScan(false), ErrorCodes::resOK);
    engine.setDefragmentation(reassembly);
    RecordingHandler handler;
    engine.setEventHandler(&handler);
    EXPECT_EQ(engine.scan(device), ErrorCodes::resOK);
    std::vector<std::vector<uint8_t>> saved;
    for (const RecordedFile& file : handler.FFiles) {
        EXPECT_EQ(file.FCompleted, 1);
        saved.push_back(file.FWriter->FBytes);
        if (incomplete && file.FPartial)
            incomplete->push_back(file.FWriter->FBytes);
    }
    return saved;
}

bool contains(const std::vector<std::vector<uint8_t>>& saved, const std::vector<uint8_t>& bytes)
{
    return std::find(saved.begin(), saved.end(), bytes) != saved.end();
}

TEST(JpegReassemblyScan, CutPhotosAreSavedWholeAndWholePhotosStayAsTheyAre)
{
    KX_REQUIRE_FIXTURE(fixture());
    // The raw image has no file system: its grid is the default 4 KiB one. On the card the
    // engine reads the grid from the FAT volume.
    for (const std::string image : {"raw.img", "fat.img"}) {
        const std::vector<Photo> photos = photosOn(image);
        ASSERT_FALSE(photos.empty()) << image;
        std::vector<std::vector<uint8_t>> incomplete;
        const std::vector<std::vector<uint8_t>> withReassembly = savedFiles(image, true, &incomplete);
        const std::vector<std::vector<uint8_t>> carved = savedFiles(image, false);
        for (const Photo& photo : photos) {
            const std::vector<uint8_t> original = readFile(fixtures() / photo.FName);
            EXPECT_TRUE(contains(withReassembly, original)) << image << ": " << photo.FName;
            // Rebuilt and confirmed by its decoding: listed as complete, not with the
            // unverified rebuilds.
            EXPECT_FALSE(contains(incomplete, original)) << image << ": " << photo.FName;
            // Without reassembly only the photos in one piece come out whole.
            EXPECT_EQ(contains(carved, original), photo.FGaps == 0) << image << ": " << photo.FName;
        }
    }
}

}  // namespace
