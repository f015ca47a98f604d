// The image loader: which decoders a type gets in which order, the raw-decoder child protocol
// against stand-in decoders and the real Tessary, the path lock and cancelling.

#include "Image/ImageLoader.h"

#include "FileInf/FileTypes.h"
#include "Image/ImageBuffer.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace KxImageTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using FileInf::EFileType;
using Image::ImageBuffer;
using Image::ImageLoader;

namespace
{

const auto* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

/// A stand-in decoder that appends its arguments to a log file and then runs body.
fs::path recordingDecoder(const std::string& name, const std::string& body, fs::path& record)
{
    record = KxTest::workDir() / (name + ".calls");
    fs::remove(record);
    return fakeDecoder(name, "echo \"$*\" >> " + KxTest::shellQuote(record.string()) + "\n" + body);
}

std::vector<std::string> calls(const fs::path& record)
{
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ImageLoader, TypesWithoutADecoderAreUnsupportedAndStartNoChild)
{
    fs::path record;
    ImageLoader loader(recordingDecoder("never", "exit 0", record).string());
    const EFileType types[] = {FileInf::ftUnknown, FileInf::ftPCX, FileInf::ftWMF, FileInf::ftEMF, FileInf::ftPSD,
                               FileInf::ftMOV, FileInf::ftMP4};
    for (EFileType type : types)
        for (Image::ELoadMode mode : {Image::lmThumbnail, Image::lmPreview}) {
            ImageBuffer image;
            EXPECT_EQ(loader.load("/nonexistent/picture", type, image, mode), Image::iprUnsupported)
                << FileInf::getFileTypeName(type);
        }
    EXPECT_TRUE(calls(record).empty());
}

TEST(ImageLoader, ModesOrderTheDecoders)
{
    KX_REQUIRE_IMAGES(folder);
    fs::path record;
    // Writes nothing: every child call fails.
    ImageLoader loader(recordingDecoder("silent", "exit 0", record).string());
    const std::string jpeg = (folder / "baseline.jpg").string();
    ImageBuffer image;

    // A JPEG thumbnail goes to the child first (embedded thumbnail, then half-size data),
    // then to the in-process decoder.
    ASSERT_EQ(loader.load(jpeg, FileInf::ftJFIFJPEG, image, Image::lmThumbnail, 160, 120), Image::iprSuccess);
    EXPECT_EQ(image.width(), 160u);
    EXPECT_EQ(calls(record), (std::vector<std::string>{"-c -e -o 2 -p embed " + jpeg, "-c -h -o 2 -p embed " + jpeg}));

    // A preview decodes in process and never reaches the child.
    fs::remove(record);
    ASSERT_EQ(loader.load(jpeg, FileInf::ftExifJPEG, image, Image::lmPreview, 1024, 768), Image::iprSuccess);
    EXPECT_EQ(image.width(), 320u);
    EXPECT_TRUE(calls(record).empty());

    // A PNG never starts the child, in either mode.
    for (Image::ELoadMode mode : {Image::lmThumbnail, Image::lmPreview})
        EXPECT_EQ(loader.load((folder / "png16.png").string(), FileInf::ftPNG, image, mode), Image::iprSuccess);
    EXPECT_TRUE(calls(record).empty());

    // A preview the in-process decoder fails on reaches the child; a raw type only the child.
    const fs::path garbage = KxTest::workDir() / "garbage.tif";
    std::ofstream(garbage) << "not a picture";
    EXPECT_EQ(loader.load(garbage.string(), FileInf::ftTIFF, image, Image::lmPreview), Image::iprFailed);
    EXPECT_EQ(calls(record).size(), 1u);
    EXPECT_EQ(loader.load(jpeg, FileInf::ftCR2, image, Image::lmPreview), Image::iprFailed);
    EXPECT_EQ(calls(record).size(), 2u);
    EXPECT_FALSE(image.hasPixels());
}

// What a stand-in decoder writes, and what the loader must make of it.
struct ChildCase
{
    const char* FName;
    const char* FBody;  // a bash script body; "$*" contains "-e" for the thumbnail call
    Image::ELoadMode FMode;
    Image::EImageParseResult FResult;
    uint32_t FWidth;
    uint32_t FHeight;
    // The child's time limit: short for the children that never end, roomy for the others
    // (a 33 MB stream under the sanitizers on a busy machine takes seconds).
    int FTimeLimitMs = 20000;
};

// 3 x 2 pixels: the top row red, green, blue; the bottom row white, grey, black.
const char* const kPixels = R"(printf '\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff\x80\x80\x80\x00\x00\x00')";

std::string script(const std::string& onThumbnail, const std::string& onData)
{
    return onThumbnailCall(onThumbnail, onData);
}

class ChildProtocol : public ::testing::TestWithParam<ChildCase>
{
};

TEST_P(ChildProtocol, OutputBecomesThePictureOrAFailure)
{
    const ChildCase& c = GetParam();
    const std::string body = std::string(c.FBody);
    ImageLoader loader(fakeDecoder(c.FName, body).string());
    loader.setChildTimeLimitMs(c.FTimeLimitMs);
    ImageBuffer image;
    const auto begin = Clock::now();
    EXPECT_EQ(loader.load("/some/raw.dng", FileInf::ftDNG, image, c.FMode), c.FResult) << c.FName;
    // Nothing waits for the time limit but the children that never end.
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(c.FTimeLimitMs) + 5s) << c.FName;
    EXPECT_EQ(image.width(), c.FWidth) << c.FName;
    EXPECT_EQ(image.height(), c.FHeight) << c.FName;
    if (c.FResult != Image::iprSuccess) {
        EXPECT_FALSE(image.hasPixels()) << c.FName;
        return;
    }
    EXPECT_EQ(image.bitsPerPixel(), 32u);
    if (c.FWidth == 3 && c.FHeight == 2 && std::string(c.FName).find("grey") == std::string::npos) {
        const Rgb rgb = toRgb(image);
        const std::vector<uint8_t> expected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128, 0, 0, 0};
        EXPECT_EQ(rgb.FPixels, expected) << c.FName;
    }
}

const std::string kHeader = "printf 'P6\\n3 2\\n255\\n'; ";
const std::string kValid = kHeader + kPixels;

// Bodies are built once and kept alive for the parameter table.
const std::vector<std::string>& bodies()
{
    static const std::vector<std::string> list = {
        script("exit 0", kValid),                                                               // 0
        script("exit 0", "printf 'setDispatcher\\n'; " + kValid),                               // 1
        script("exit 0", "printf 'P5\\n3 2\\n255\\n'; printf '\\x00\\x10\\x20\\x30\\x40\\x50'"),  // 2
        script("exit 0", kHeader + "printf '\\xff\\x00\\x00\\x00\\xff\\x00\\x00\\x00\\xff\\xff\\xff\\xff\\x80\\x80\\x80\\x00\\x00'"),  // 3
        script("exit 0", kValid + "; printf 'x'"),                                              // 4
        script("exit 0", "printf 'P6\\n3 2 1\\n255\\n'; " + std::string(kPixels)),              // 5
        script("exit 0", "printf 'P6\\n3 2\\n65535\\n'; " + std::string(kPixels)),              // 6
        script("exit 0", kHeader + "cat /dev/zero"),                                            // 7 endless
        script("exit 0", kValid + "; sleep 30"),                                                // 8 never ends
        script("exit 0", "sleep 30"),                                                           // 9 silent, never ends
        script("exit 0", "exit 3"),                                                             // 10 silent
        // The thumbnail call: a PPM of at least 256 bytes (10 x 10), with the data call unused.
        script("printf 'P6\\n10 10\\n255\\n'; head -c 300 /dev/zero", "exit 0"),               // 11
        // A grey thumbnail fails at its first line; the half-size data call then decodes.
        script("printf 'P5\\n20 20\\n255\\n'; head -c 400 /dev/zero", kValid),                 // 12
        // A thumbnail stream of the wrong kind, then data.
        script("head -c 300 /dev/zero", kValid),                                                // 13
        // A JPEG thumbnail that never ends: killed at 64 MiB.
        script("printf '\\xff\\xd8'; cat /dev/zero", "exit 0"),                                 // 14
        // Data whose first line is not a PPM: thumbnail mode decodes once more, then fails.
        script("exit 0", "printf 'GIF89a\\n'"),                                                 // 15
        // The largest picture accepted (3570 x 3133 x 3 = 33,554,430 bytes) and one over it.
        script("exit 0", "printf 'P6\\n3570 3133\\n255\\n'; head -c 33554430 /dev/zero"),      // 16
        script("exit 0", "printf 'P6\\n4096 2731\\n255\\n'; head -c 33558528 /dev/zero"),      // 17
        script("exit 0", "printf 'P6\\n0 2\\n255\\n'"),                                          // 18
        // A header line without end.
        script("exit 0", "printf 'P6'; cat /dev/zero"),                                         // 19
    };
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChildProtocol,
    ::testing::Values(ChildCase{"valid", bodies()[0].c_str(), Image::lmPreview, Image::iprSuccess, 3, 2},
                      ChildCase{"dispatcher", bodies()[1].c_str(), Image::lmPreview, Image::iprSuccess, 3, 2},
                      ChildCase{"grey_data", bodies()[2].c_str(), Image::lmPreview, Image::iprSuccess, 3, 2},
                      ChildCase{"one_short", bodies()[3].c_str(), Image::lmPreview, Image::iprFailed, 0, 0},
                      ChildCase{"one_over", bodies()[4].c_str(), Image::lmPreview, Image::iprFailed, 0, 0},
                      ChildCase{"three_numbers", bodies()[5].c_str(), Image::lmPreview, Image::iprFailed, 0, 0},
                      ChildCase{"maximum_65535", bodies()[6].c_str(), Image::lmPreview, Image::iprFailed, 0, 0},
                      ChildCase{"endless", bodies()[7].c_str(), Image::lmPreview, Image::iprFailed, 0, 0},
                      ChildCase{"never_ends", bodies()[8].c_str(), Image::lmPreview, Image::iprFailed, 0, 0, 1500},
                      ChildCase{"hangs_silent", bodies()[9].c_str(), Image::lmThumbnail, Image::iprFailed, 0, 0, 1500},
                      ChildCase{"silent", bodies()[10].c_str(), Image::lmThumbnail, Image::iprFailed, 0, 0},
                      ChildCase{"ppm_thumbnail", bodies()[11].c_str(), Image::lmThumbnail, Image::iprSuccess, 10, 10},
                      ChildCase{"grey_thumbnail", bodies()[12].c_str(), Image::lmThumbnail, Image::iprSuccess, 3, 2},
                      ChildCase{"neither_thumbnail", bodies()[13].c_str(), Image::lmThumbnail, Image::iprSuccess, 3, 2},
                      ChildCase{"endless_jpeg", bodies()[14].c_str(), Image::lmThumbnail, Image::iprFailed, 0, 0},
                      ChildCase{"not_a_ppm", bodies()[15].c_str(), Image::lmThumbnail, Image::iprFailed, 0, 0},
                      ChildCase{"largest", bodies()[16].c_str(), Image::lmPreview, Image::iprSuccess, 3570, 3133},
                      ChildCase{"over_limit", bodies()[17].c_str(), Image::lmPreview, Image::iprFailed, 0, 0},
                      ChildCase{"zero_width", bodies()[18].c_str(), Image::lmPreview, Image::iprFailed, 0, 0},
                      ChildCase{"endless_header", bodies()[19].c_str(), Image::lmPreview, Image::iprFailed, 0, 0}),
    [](const auto& info) { return std::string(info.param.FName); });

TEST(ImageLoader, ChildFailuresAreLoggedAsTheProtocolSays)
{
    LogCapture log;
    ImageBuffer image;
    ImageLoader missing((KxTest::workDir() / "no-such-decoder").string());
    EXPECT_EQ(missing.readThumbnailDCRAW("/x.dng", image), Image::iprFailed);
    EXPECT_EQ(log.countStartingWith("Could not start Tessary process:2"), 1u);
    EXPECT_EQ(missing.readDataDCRAW("/x.dng", image, Image::lmPreview), Image::iprFailed);

    ImageLoader shortOutput(fakeDecoder("short", "printf 'P6\\n'").string());
    EXPECT_EQ(shortOutput.readThumbnailDCRAW("/x.dng", image), Image::iprFailed);
    EXPECT_EQ(log.countStartingWith("Didn't get enough data from Tessary: 3 256"), 1u);
    EXPECT_EQ(log.countStartingWith("File: /x.dng"), 2u);

    ImageLoader data(fakeDecoder("headers", "printf 'setDispatcher\\nP6\\n3 2\\n255\\n'; " + std::string(kPixels)).string());
    EXPECT_EQ(data.readDataDCRAW("/x.dng", image, Image::lmPreview), Image::iprSuccess);
    EXPECT_EQ(log.countStartingWith("Header: "), 3u);
    EXPECT_EQ(log.countStartingWith("Header: setDispatcher"), 0u);
}

TEST(ImageLoader, JpegThumbnailsFromTheChildAreFittedIntoTheBox)
{
    KX_REQUIRE_IMAGES(folder);
    const std::string jpeg = (folder / "exif.jpg").string();
    ImageLoader loader(fakeDecoder("cat_jpeg", script("cat " + KxTest::shellQuote(jpeg), "exit 0")).string());
    ImageBuffer image;
    ASSERT_EQ(loader.readThumbnailDCRAW("/x.dng", image, 100, 100), Image::iprSuccess);
    EXPECT_EQ(image.width(), 100u);
    EXPECT_EQ(image.height(), 75u);
}

TEST(ImageLoader, RawFilesThroughTessary)
{
    KX_REQUIRE_IMAGES(folder);
    ImageLoader loader(tessary().string());
    ImageBuffer image;
    // The thumbnail is the full-size preview, decoded straight into the box.
    ASSERT_EQ(loader.load((folder / "camera.dng").string(), FileInf::ftDNG, image, Image::lmThumbnail, 160, 120),
              Image::iprSuccess);
    EXPECT_EQ(image.width(), 160u);
    EXPECT_EQ(image.height(), 106u);
    // A preview is the half-size decode.
    ASSERT_EQ(loader.load((folder / "camera.dng").string(), FileInf::ftDNG, image, Image::lmPreview, 1024, 768),
              Image::iprSuccess);
    EXPECT_EQ(image.width(), 600u);
    EXPECT_EQ(image.height(), 400u);
    // Cut off after its preview: the thumbnail still comes, the half-size decode cannot.
    ASSERT_EQ(loader.load((folder / "cut.dng").string(), FileInf::ftDNG, image, Image::lmThumbnail, 160, 120),
              Image::iprSuccess);
    EXPECT_EQ(image.width(), 160u);
    EXPECT_EQ(loader.load((folder / "cut.dng").string(), FileInf::ftDNG, image, Image::lmPreview, 1024, 768),
              Image::iprFailed);
    // A JPEG with an Exif thumbnail gets that thumbnail (160 x 120) from the child.
    ASSERT_EQ(loader.load((folder / "exif.jpg").string(), FileInf::ftExifJPEG, image, Image::lmThumbnail, 160, 120),
              Image::iprSuccess);
    EXPECT_EQ(image.width(), 160u);
    EXPECT_EQ(image.height(), 120u);
}

TEST(ImageLoader, CancelDuringAChildReadEndsTheLoadQuickly)
{
    // Header and half the pixels, then the child waits.
    const fs::path decoder = fakeDecoder("stalls", kHeader + "printf '\\xff\\x00\\x00'; sleep 30");
    for (Image::ELoadMode mode : {Image::lmThumbnail, Image::lmPreview}) {
        ImageLoader loader(decoder.string());
        ImageBuffer image;
        auto load = std::async(std::launch::async, [&] { return loader.load("/stall.dng", FileInf::ftDNG, image, mode); });
        std::this_thread::sleep_for(300ms);
        const auto cancelled = Clock::now();
        loader.cancel();
        // The child would go on for 30 s: a bound far below that, and far above what a busy
        // machine adds, tells a cancel that ends the read from one that waits for the child.
        ASSERT_EQ(load.wait_for(10s), std::future_status::ready);
        EXPECT_LT(Clock::now() - cancelled, 3s) << "mode " << mode;
        EXPECT_EQ(load.get(), Image::iprFailed);
        EXPECT_FALSE(image.hasPixels());
    }
}

TEST(ImageLoader, TheSecondLoaderOfAPathWaitsAndACancelEndsItsWait)
{
    // The first load takes 2 s; the cancelled third must end long before the first does.
    const fs::path slow = fakeDecoder("slow", "sleep 2; " + kValid);
    ImageLoader first(slow.string()), second(slow.string()), third(slow.string());
    LogCapture log;
    ImageBuffer a, b, c;
    auto one = std::async(std::launch::async, [&] { return first.load("/same.dng", FileInf::ftDNG, a, Image::lmPreview); });
    std::this_thread::sleep_for(100ms);
    auto two = std::async(std::launch::async, [&] { return second.load("/same.dng", FileInf::ftDNG, b, Image::lmPreview); });
    auto three = std::async(std::launch::async, [&] { return third.load("/same.dng", FileInf::ftDNG, c, Image::lmPreview); });
    std::this_thread::sleep_for(100ms);
    const auto cancelled = Clock::now();
    third.cancel();
    ASSERT_EQ(three.wait_for(10s), std::future_status::ready);
    EXPECT_LT(Clock::now() - cancelled, 1s);
    EXPECT_EQ(three.get(), Image::iprFailed);

    EXPECT_EQ(one.get(), Image::iprSuccess);
    EXPECT_EQ(two.get(), Image::iprSuccess);
    EXPECT_GE(log.countStartingWith("Waiting for /same.dng"), 10u);
    // The path is free again.
    ImageBuffer d;
    EXPECT_EQ(first.load("/same.dng", FileInf::ftDNG, d, Image::lmPreview), Image::iprSuccess);
}

}  // namespace
