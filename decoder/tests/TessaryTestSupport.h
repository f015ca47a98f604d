#pragma once
// What the Tessary tests share: the program, its fixtures, a run with its two output
// streams apart, and the PNM pictures it and dcraw write.

#include "KxTest/TestEnv.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace TessaryTest
{

namespace fs = std::filesystem;

inline const std::string kTessary = KX_TESSARY;

inline const KxTest::GeneratedFixture& generatedRaws()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "decoder/tests/fixtures/make_raws.sh", {},
                                     {"convert", "cjpeg", "exiftool", "python3"}});
}

/// small.dng, a camera-like DNG of 240 x 160 that the option tests decode many times over.
inline const KxTest::GeneratedFixture& smallRaw()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "decoder/tests/fixtures/make_small_dng.sh", {}, {"cjpeg", "python3"}});
}

/// Every file the side-by-side tests run both decoders on.
inline std::vector<fs::path> allFixtures(const fs::path& generated)
{
    std::vector<fs::path> files;
    for (const char* name : {"camera.dng", "wide.dng", "cut.dng", "exif.jpg", "exif-nojfif.jpg", "plain.tif", "two-pictures.tif"})
        files.push_back(generated / name);
    const fs::path shared = KxTest::sharedFixtures();
    for (const char* folder : {"jpeg", "raw"})
        if (!shared.empty() && fs::is_directory(shared / folder))
            for (const auto& entry : fs::directory_iterator(shared / folder))
                if (entry.path().extension() != ".exif-samples")
                    files.push_back(entry.path());
    return files;
}

inline std::string readWhole(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

/// A finished run of a program: its exit status and what it wrote on each stream.
struct Outcome
{
    int FStatus = -1;
    std::string FOut;
    std::string FErr;
};

/// Runs program with the arguments (shell words the test wrote) in folder.
inline Outcome run(const std::string& program, const std::string& arguments, const fs::path& folder)
{
    const fs::path out = KxTest::workDir() / "tessary-run.out";
    const fs::path err = KxTest::workDir() / "tessary-run.err";
    Outcome result;
    result.FStatus = KxTest::runCommand("cd " + KxTest::shellQuote(folder.string()) + " && " + program + " " + arguments +
                                        " >" + KxTest::shellQuote(out.string()) + " 2>" + KxTest::shellQuote(err.string()))
                         .FExitCode;
    result.FOut = readWhole(out);
    result.FErr = readWhole(err);
    return result;
}

/// A PGM or PPM picture as Tessary and dcraw write them: "P5" or "P6", the size and the
/// largest value on lines of their own, then the samples (two bytes each, big-endian, above
/// 255).
struct Pnm
{
    std::string FMagic;
    int FWidth = 0;
    int FHeight = 0;
    int FMaximum = 0;
    std::vector<int> FSamples;
};

inline std::optional<Pnm> parsePnm(const std::string& bytes)
{
    std::istringstream header(bytes);
    Pnm pnm;
    header >> pnm.FMagic >> pnm.FWidth >> pnm.FHeight >> pnm.FMaximum;
    if (!header || (pnm.FMagic != "P5" && pnm.FMagic != "P6") || header.get() != '\n' || pnm.FWidth <= 0 || pnm.FHeight <= 0)
        return std::nullopt;
    const size_t start = static_cast<size_t>(header.tellg());
    const size_t bytesPerSample = pnm.FMaximum > 255 ? 2 : 1;
    const size_t count = size_t(pnm.FWidth) * pnm.FHeight * (pnm.FMagic == "P6" ? 3 : 1);
    if (bytes.size() != start + count * bytesPerSample)
        return std::nullopt;
    pnm.FSamples.resize(count);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + start);
    for (size_t i = 0; i < count; ++i)
        pnm.FSamples[i] = bytesPerSample == 2 ? data[2 * i] << 8 | data[2 * i + 1] : data[i];
    return pnm;
}

/// Peak signal-to-noise ratio of two pictures of one size and depth, in decibels; infinite
/// for equal samples.
inline double psnr(const Pnm& a, const Pnm& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.FSamples.size() && i < b.FSamples.size(); ++i) {
        const double difference = a.FSamples[i] - b.FSamples[i];
        sum += difference * difference;
    }
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    const double mean = sum / static_cast<double>(a.FSamples.size());
    return 10 * std::log10(double(a.FMaximum) * a.FMaximum / mean);
}

}  // namespace TessaryTest
