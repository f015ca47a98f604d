#pragma once
// The generated photos the JPEG benchmarks decode: made once per machine with ImageMagick (and
// jpegtran for restart markers) in the temporary folder, then read from there.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KxBench
{

/// A generated photo: 0 = 12 MP, 1 = 24 MP; restart markers every MCU row when asked.
inline const std::vector<uint8_t>& jpegPhoto(int size, bool restart)
{
    static std::map<std::pair<int, bool>, std::vector<uint8_t>> made;
    auto& bytes = made[{size, restart}];
    if (!bytes.empty())
        return bytes;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kx-bench-jpeg";
    std::filesystem::create_directories(dir);
    const std::string geometry = size == 0 ? "4000x3000" : "6000x4000";
    const std::filesystem::path plain = dir / (geometry + ".jpg");
    const std::filesystem::path withRestart = dir / (geometry + "-rst.jpg");
    if (!std::filesystem::exists(plain)) {
        const std::string make = "convert -seed 7 -size " + geometry +
                                 " plasma:fractal -blur 0x1 -quality 90 -sampling-factor 2x2 '" +
                                 plain.string() + "'";
        if (std::system(make.c_str()) != 0)
            std::abort();
    }
    if (restart && !std::filesystem::exists(withRestart)) {
        const std::string make = "jpegtran -restart 1 -outfile '" + withRestart.string() + "' '" +
                                 plain.string() + "'";
        if (std::system(make.c_str()) != 0)
            std::abort();
    }
    std::ifstream in(restart ? withRestart : plain, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes;
}

/// The 12000 x 12000 band photo of the image tests (make_band_photo.py, cjpeg): 144 Mpx in a
/// few MB, so its scan holds many MCUs per unit.
inline const std::vector<uint8_t>& bandPhoto()
{
    static std::vector<uint8_t> bytes;
    if (!bytes.empty())
        return bytes;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kx-bench-jpeg";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "band-12000x12000.jpg";
    if (!std::filesystem::exists(path)) {
        const char* top = std::getenv("KX_SOURCE_DIR");
        const std::string make = std::string("python3 '") + (top ? top : KX_SOURCE_DIR) +
                                 "/image/tests/fixtures/make_band_photo.py' 12000 12000 | cjpeg -quality 85 > '" +
                                 path.string() + "'";
        if (std::system(make.c_str()) != 0)
            std::abort();
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes;
}

/// The bytes padded with zeros to whole 512-byte sectors, as on a device.
inline std::vector<uint8_t> paddedToSectors(std::vector<uint8_t> bytes)
{
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
    return bytes;
}

}  // namespace KxBench
