// libFuzzer target: the MPEG audio frame walk with the ID3 tags around it, the ID3 reader alone
// and the MP3 file-type handler, on arbitrary bytes in every mode. The first input byte picks
// where the parsers start, so windows that begin inside the data are covered too.
//
//   build-fuzz/fuzz/fuzz_MP3ID3Fuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2 corpus/
// with a corpus seeded by fileinf/tests/fixtures/make_audio.sh.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeMP3.h"
#include "FileInf/ID3Parser.h"
#include "FileInf/MP3Parser.h"
#include "FuzzView.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    if (size == 0)
        return 0;
    const uint64_t start = data[0] % 8;
    KxFuzz::FuzzView view(data + 1, size - 1);

    for (uint32_t mode = 0; mode < 8; ++mode)
    {
        FileInf::MP3Parser mp3(&view, start, ~uint64_t(0));
        if (mp3.run(static_cast<FileInf::EParseFlags>(mode)) != FileInf::ParseFailed && mp3.id3Parser())
            (void)mp3.id3Parser()->FTitle.size();
        FileInf::ID3Parser id3(&view, start, ~uint64_t(0));
        (void)id3.run(static_cast<FileInf::EParseFlags>(mode));
    }

    static const FileInf::FileTypeHandlerEntry entry = {{}, &FileInf::createHandler<FileInf::FileTypeMP3>};
    const FileInf::FileTypeHandlerEntry* one[] = {&entry};
    (void)FileInf::identifyFileType(view, size - 1, one);
    return 0;
}
