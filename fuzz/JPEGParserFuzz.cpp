// libFuzzer target: the JPEG marker walk and the JPEG file-type handler on arbitrary bytes.
// The first input byte chooses where the parser starts, so that windows starting inside the
// data (as the carver's are) are covered too.
//
//   build-fuzz/fuzz/fuzz_JPEGParserFuzz -max_total_time=60 -rss_limit_mb=2048 jpeg-corpus/
// with a corpus seeded by fileinf/tests/fixtures/make_jpegs.sh.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/JPEGParser.h"
#include "FuzzView.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Diagnostics of damaged structures would flood standard error at every run.
    Log::globalThreshold.store(Log::llError);
    if (size == 0)
        return 0;
    const uint64_t start = data[0] % 16;
    KxFuzz::FuzzView view(data + 1, size - 1);

    FileInf::JPEGParser parser(&view, start, ~uint64_t(0));
    if (data[0] & 0x80)
        parser.clearExpectSOI();
    const FileInf::EParseResult result =
        parser.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize);
    if (result != FileInf::ParseFailed && parser.FFileSize > view.size())
        __builtin_trap();  // a size past the data it was given

    // The handler: Exif and MPF blocks go on to the TIFF reader.
    (void)FileInf::getFileInformation(data + 1, size - 1);
    return 0;
}
