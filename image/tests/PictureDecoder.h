#pragma once
// A stand-in raw decoder for the producer and cache tests: the "file" it is given is a text
// file "WIDTH HEIGHT SECONDS", and it answers the data call with a black PPM of that size
// after waiting that long. The thumbnail call gets nothing, so every load runs one data
// call, which the stand-in counts per file.

#include "ImageTestSupport.h"

#include <atomic>
#include <fstream>
#include <string>

namespace KxImageTest
{

class PictureDecoder
{
public:
    PictureDecoder()
    {
        static std::atomic<int> instances{0};
        FFolder = KxTest::workDir() / ("pictures-" + std::to_string(::getpid()) + "-" + std::to_string(instances++));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        FPath = fakeDecoder("picture-decoder", "f=\"${@: -1}\"\n" + onThumbnailCall("exit 0", R"(
[ -f "$f" ] || exit 0
echo x >> "$f.decodes"
read w h s < "$f"
[ "$s" != "0" ] && sleep "$s"
printf 'P6\n%d %d\n255\n' "$w" "$h"
head -c $((w * h * 3)) /dev/zero)"));
    }

    const fs::path& path() const { return FPath; }

    /// A picture file of the given size whose decode takes the given time.
    fs::path picture(const std::string& name, unsigned width, unsigned height, double seconds = 0)
    {
        const fs::path file = FFolder / name;
        std::ofstream(file) << width << " " << height << " " << seconds << "\n";
        return file;
    }
    fs::path missingPicture() const { return FFolder / "missing"; }

    /// How many data calls the picture has had.
    int decodes(const std::string& name) const
    {
        std::ifstream in(FFolder / (name + ".decodes"));
        int count = 0;
        for (std::string line; std::getline(in, line);)
            ++count;
        return count;
    }

private:
    fs::path FFolder;
    fs::path FPath;
};

}  // namespace KxImageTest
