#pragma once
// Shared helpers of the image tests: the generated pictures, decoded pixels in a comparable
// form, the same pictures as ImageMagick and djpeg decode them, and stand-in decoder
// programs for the child protocol.

#include "Image/ImageBuffer.h"
#include "KxTest/TestEnv.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Log/Loggable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace KxImageTest
{

namespace fs = std::filesystem;

/// The pictures of make_images.sh.
inline const KxTest::GeneratedFixture& generatedImages()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "image/tests/fixtures/make_images.sh", {},
                                     {"convert", "cjpeg", "exiftool", "ffmpeg", "python3"}});
}

/// Declares folder, the pictures of make_images.sh; skips the test when a tool is missing and
/// fails it when the script failed.
#define KX_REQUIRE_IMAGES(folder)                              \
    KX_REQUIRE_FIXTURE(::KxImageTest::generatedImages());      \
    const std::filesystem::path folder = ::KxImageTest::generatedImages().FFolder;

/// Pixels top row first, red, green, blue.
struct Rgb
{
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    std::vector<uint8_t> FPixels;
};

/// A 32-bit buffer (row 0 at the bottom, blue, green, red, 0) as top-down RGB. Fourth bytes
/// other than 0 are counted into badFourth.
inline Rgb toRgb(const Image::ImageBuffer& image, size_t* badFourth = nullptr)
{
    Rgb rgb{image.width(), image.height(), {}};
    rgb.FPixels.reserve(size_t(rgb.FWidth) * rgb.FHeight * 3);
    for (uint32_t y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.rowPointer(image.height() - 1 - y);
        for (uint32_t x = 0; x < image.width(); ++x) {
            const uint8_t* p = row + x * (image.bitsPerPixel() / 8);
            rgb.FPixels.insert(rgb.FPixels.end(), {p[2], p[1], p[0]});
            if (badFourth && image.bitsPerPixel() == 32 && p[3] != 0)
                ++*badFourth;
        }
    }
    return rgb;
}

/// Reads a binary PNM (P6, or P5 expanded to RGB) of maximum 255.
inline Rgb readPnm(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    Rgb rgb{width, height, {}};
    if ((magic != "P6" && magic != "P5") || maximum != 255)
        return Rgb{};
    const size_t channels = magic == "P6" ? 3 : 1;
    std::vector<uint8_t> raw(size_t(width) * height * channels);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    if (channels == 3) {
        rgb.FPixels = std::move(raw);
    } else {
        for (uint8_t v : raw)
            rgb.FPixels.insert(rgb.FPixels.end(), {v, v, v});
    }
    return rgb;
}

/// The first frame as ImageMagick decodes it, alpha switched off, 8 bits per sample.
inline Rgb magickRgb(const fs::path& path)
{
    const fs::path out = KxTest::workDir() / "magick-out.ppm";
    fs::remove(out);
    const auto result = KxTest::runCommand("convert " + KxTest::shellQuote(path.string() + "[0]") +
                                           " -alpha off -depth 8 " + KxTest::shellQuote("ppm:" + out.string()));
    EXPECT_EQ(result.FExitCode, 0) << result.FOutput;
    return readPnm(out);
}

/// The picture as djpeg decodes it at 1/denominator.
inline Rgb djpegRgb(const fs::path& path, unsigned denominator = 1)
{
    const fs::path out = KxTest::workDir() / "djpeg-out.pnm";
    fs::remove(out);
    const auto result = KxTest::runCommand("djpeg -scale 1/" + std::to_string(denominator) + " -pnm -outfile " +
                                           KxTest::shellQuote(out.string()) + " " + KxTest::shellQuote(path.string()));
    EXPECT_EQ(result.FExitCode, 0) << result.FOutput;
    return readPnm(out);
}

struct Difference
{
    int FMaximum = 0;
    double FMean = 0;
    size_t FDiffering = 0;  ///< samples that differ at all
};

inline Difference compare(const Rgb& a, const Rgb& b)
{
    Difference d;
    if (a.FWidth != b.FWidth || a.FHeight != b.FHeight || a.FPixels.size() != b.FPixels.size()) {
        d.FMaximum = 256;
        return d;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < a.FPixels.size(); ++i) {
        const int diff = std::abs(int(a.FPixels[i]) - int(b.FPixels[i]));
        d.FMaximum = std::max(d.FMaximum, diff);
        sum += diff;
        d.FDiffering += diff != 0;
    }
    d.FMean = a.FPixels.empty() ? 0 : double(sum) / double(a.FPixels.size());
    return d;
}

inline std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A stand-in decoder's body that runs onThumbnail for the thumbnail call (an argument that is
/// exactly -e) and onData for the data call. Arguments are compared whole: a file's path may
/// hold "-e" anywhere (a checkout in /tmp/ci-gate-elgi did).
inline std::string onThumbnailCall(const std::string& onThumbnail, const std::string& onData)
{
    return "thumbnail=\nfor a in \"$@\"; do [ \"$a\" = -e ] && thumbnail=1; done\n"
           "if [ -n \"$thumbnail\" ]; then\n" +
           onThumbnail + "\nelse\n" + onData + "\nfi";
}

/// Writes an executable shell script that stands in for the raw decoder. It gets the
/// decoder's arguments; onThumbnailCall tells its two calls apart.
inline fs::path fakeDecoder(const std::string& name, const std::string& body)
{
    const fs::path folder = KxTest::workDir() / "fake-decoders";
    fs::create_directories(folder);
    const fs::path path = folder / name;
    {
        std::ofstream out(path, std::ios::trunc);
        out << "#!/bin/bash\n" << body << "\n";
    }
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

/// Keeps the function and message of every log line while it is the process-wide sink.
class LogCapture
{
public:
    LogCapture() : FSink(std::make_shared<Sink>()), FPrevious(Log::globalDispatcher())
    {
        Log::setGlobalDispatcher(FSink);
    }
    ~LogCapture() { Log::setGlobalDispatcher(FPrevious); }

    /// The messages of the lines so far.
    std::vector<std::string> messages() const
    {
        std::lock_guard lock(FSink->FMutex);
        return FSink->FMessages;
    }
    size_t countStartingWith(const std::string& prefix) const
    {
        size_t count = 0;
        for (const std::string& message : messages())
            count += message.rfind(prefix, 0) == 0;
        return count;
    }

private:
    struct Sink : Log::LogDispatcher
    {
        void dispatch(const Log::Loggable& line) override
        {
            std::lock_guard lock(FMutex);
            FMessages.push_back(line.message());
        }
        void flush() override {}
        mutable std::mutex FMutex;
        std::vector<std::string> FMessages;
    };
    std::shared_ptr<Sink> FSink;
    std::shared_ptr<Log::LogDispatcher> FPrevious;
};

/// Keeps the loaders' debug lines out of the test output: a test program registers it once
/// with ::testing::AddGlobalTestEnvironment.
class QuietLog : public ::testing::Environment
{
public:
    void SetUp() override { FLog = std::make_unique<LogCapture>(); }
    void TearDown() override { FLog.reset(); }

private:
    std::unique_ptr<LogCapture> FLog;
};

/// The real decoder program built beside the tests.
inline fs::path tessary()
{
    return KX_TESSARY;
}

}  // namespace KxImageTest
