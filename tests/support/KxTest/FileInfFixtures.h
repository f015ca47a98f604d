#pragma once
// The files of the file-information tests' generator scripts (fileinf/tests/fixtures), which
// the carver's tests read too: made once per checkout (see KxTest::generatedFixture).

#include "KxTest/TestEnv.h"

#include <map>
#include <string>
#include <vector>

namespace KxTest
{

/// The files of fileinf/tests/fixtures/<script>: make_jpegs.sh, make_tiffs.sh, make_audio.sh,
/// make_media.sh, make_video.sh or make_archives.sh.
inline const GeneratedFixture& fileinfFixture(const std::string& script)
{
    // The programs each script runs.
    static const std::map<std::string, std::vector<std::string>> tools = {
        {"make_jpegs.sh", {"convert", "cjpeg", "exiftool", "python3"}},
        {"make_tiffs.sh", {"convert", "exiftool"}},
        {"make_audio.sh", {"ffmpeg", "eyeD3", "oggenc", "sox", "ppmmake", "ppmtoilbm", "ar", "dpkg-deb"}},
        {"make_media.sh", {"convert", "ffmpeg"}},
        {"make_video.sh", {"ffmpeg", "convert", "cwebp"}},
        {"make_archives.sh", {"zip", "pandoc", "ssconvert", "wixl", "gcab", "arj", "ps2pdf", "gs", "img2pdf",
                              "convert", "ffmpeg", "/usr/bin/python3"}},
    };
    const auto found = tools.find(script);
    return generatedFixture({sourceDir() / "fileinf/tests/fixtures" / script, {},
                             found == tools.end() ? std::vector<std::string>() : found->second});
}

}  // namespace KxTest
