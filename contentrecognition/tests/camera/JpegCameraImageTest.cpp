// Content scans of the camera-like images of make_fragmented_jpegs.py --camera 48: fifty photos
// (Exif and JFIF headers, all samplings, restart markers on about half, standard and optimised
// tables) on raw images at 4 and 16 KiB units, whole, in 2 to 4 pieces and as interleaved
// pairs, with gaps of random bytes, zeros, 0xFF and other photos' scan data. Its own test
// program: the images take a minute to make, once.

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "Files/File.h"
#include "KxTest/TestEnv.h"
#include "Utils/RandomAccessStreamDataView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace
{

const KxTest::GeneratedFixture& fixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "contentrecognition/tests/fixtures/make_fragmented_jpegs.py",
                                     {"--camera", "48"},
                                     {"convert", "cjpeg", "jpegtran", "exiftool"}});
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
    uint64_t FStart = 0;
    bool FFragmented = false;
    /// Without restart markers and with a gap of zeros or of scan data coded with the same
    /// Huffman tables: such a gap can decode as the photo's own data.
    bool FSameTable = false;
};

std::vector<Photo> photosOn(const std::string& image)
{
    std::map<std::string, std::map<std::string, std::string>> keys;
    std::vector<Photo> photos;
    std::ifstream in(fixtures() / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string on, name, field;
        uint64_t start = 0;
        fields >> on >> name >> start >> field >> field >> field;
        if (on != image)
            continue;
        while (fields >> field)
            keys[name][field.substr(0, field.find('='))] = field.substr(field.find('=') + 1);
        photos.push_back(Photo{name, start, keys[name]["extents"].find(',') != std::string::npos});
    }
    for (Photo& photo : photos) {
        std::map<std::string, std::string>& mine = keys[photo.FName];
        std::istringstream fills(mine["fills"]);
        std::string fill;
        while (photo.FFragmented && mine["restart"] == "0" && std::getline(fills, fill, ',')) {
            const std::string other = fill.substr(fill.find(':') + 1);
            photo.FSameTable |= fill == "zeros" ||
                                (fill != other && keys.count(other) && keys[other]["tables"] == mine["tables"]);
        }
    }
    return photos;
}

struct Found
{
    std::vector<Utils::Extent> FExtents;
    bool FReassembled = false;
    bool FJpeg = false;
};

/// Every file a content scan of the image finds (every type on), with reassembly on the
/// image's grid or off.
std::vector<Found> scan(const std::string& image, uint32_t unit, bool reassembly)
{
    Files::File file{(fixtures() / image).string()};
    EXPECT_TRUE(file.open(false));
    Utils::RandomAccessStreamDataView view(&file);
    ContentRecognition::ContentAnalyzer analyzer;
    if (reassembly) {
        EXPECT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
        EXPECT_EQ(analyzer.setAllocationGeometry({{0, view.size(), unit, 0}}), ErrorCodes::resOK);
    }
    std::vector<Found> found;
    ErrorCodes::EResult result = analyzer.startScan(&view, 0, view.blockCount(), 0, 1);
    ContentRecognition::FoundFile next;
    while (result == ErrorCodes::resOK && !analyzer.isFinished()) {
        result = analyzer.scanNextBlock();
        while (analyzer.takeFoundFile(next)) {
            const std::string type = next.contentType ? next.contentType->definition()->Name : "";
            found.push_back(Found{std::vector<Utils::Extent>(next.extents.begin(), next.extents.end()),
                                  next.contentType == nullptr,
                                  next.contentType == nullptr || type.find("JPEG") != std::string::npos});
        }
    }
    EXPECT_EQ(result, ErrorCodes::resOK);
    (void)analyzer.stopScan();
    return found;
}

std::vector<uint8_t> bytesOf(const std::vector<uint8_t>& image, const Found& file)
{
    std::vector<uint8_t> bytes;
    for (const Utils::Extent& e : file.FExtents)
        bytes.insert(bytes.end(), image.begin() + int64_t(e.begin()), image.begin() + int64_t(e.end()));
    return bytes;
}

TEST(JpegCameraImage, RebuiltPhotosAreByteIdenticalAndNoStartIsLost)
{
    KX_REQUIRE_FIXTURE(fixture());
    for (const auto& [image, unit] : {std::pair<std::string, uint32_t>{"cam4k.img", 4096},
                                      std::pair<std::string, uint32_t>{"cam16k.img", 16384}}) {
        SCOPED_TRACE(image);
        const std::vector<Photo> photos = photosOn(image);
        ASSERT_EQ(photos.size(), 50u);
        const std::vector<uint8_t> bytes = readFile(fixtures() / image);
        const std::vector<Found> plain = scan(image, unit, false);
        const std::vector<Found> rebuilt = scan(image, unit, true);

        // A file rebuilt where a photo starts is that photo, byte for byte: a wrong file would
        // hide the carved one the user would otherwise get.
        std::multimap<uint64_t, const Found*> at;
        for (const Found& file : rebuilt)
            at.emplace(file.FExtents.front().begin(), &file);
        size_t counted = 0;
        size_t saved = 0;
        for (const Photo& photo : photos) {
            const std::vector<uint8_t> original = readFile(fixtures() / photo.FName);
            bool same = false;
            for (auto [file, end] = at.equal_range(photo.FStart); file != end; ++file) {
                const bool identical = bytesOf(bytes, *file->second) == original;
                EXPECT_TRUE(identical || !file->second->FReassembled) << photo.FName << " rebuilt wrongly";
                same |= identical;
            }
            if (!photo.FSameTable) {
                ++counted;
                saved += same;
            }
        }
        // Gaps a decoder cannot tell from the photo's own data aside, nearly every photo is
        // saved byte-identical (rebuilt, or carved when whole).
        EXPECT_GE(double(saved), 0.96 * double(counted)) << saved << " of " << counted;

        std::set<uint64_t> startsWith;
        for (const Found& file : rebuilt)
            if (file.FJpeg)
                startsWith.insert(file.FExtents.front().begin());
        for (const Found& file : plain) {
            if (file.FJpeg) {
                EXPECT_TRUE(startsWith.count(file.FExtents.front().begin()))
                    << "JPEG start " << file.FExtents.front().begin() << " lost with reassembly";
            }
        }
    }
}

}  // namespace
