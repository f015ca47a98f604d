// libFuzzer target: the carver-only parsers (ADTS AAC, AC-3, Ogg, PE executables, ar
// archives) on arbitrary bytes in every mode. The AC-3, Ogg and ar walks never report a file
// that runs past the data they were given.
//
//   build-fuzz/fuzz/fuzz_StreamParsersFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2 corpus/

#include "BlockInputView.h"
#include "FileInf/AACParser.h"
#include "FileInf/AC3Parser.h"
#include "FileInf/OGGParser.h"
#include "FileInf/PortableExecutableParser.h"
#include "FileInf/UnixArchiveParser.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>

namespace
{

/// Runs P in every mode; with bounded, a size past the view is a fault.
template <class P>
void runAll(Utils::DataView& view, bool bounded)
{
    for (uint32_t mode = 0; mode < 8; ++mode)
    {
        P parser(&view);
        if (parser.run(static_cast<FileInf::EParseFlags>(mode)) != FileInf::ParseFailed && bounded &&
            parser.FFileSize > view.size())
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    KxFuzz::BlockInputView device(data, size, KxFuzz::BlockInputView::PadWithZeros);
    KxFuzz::BlockInputView file(data, size, KxFuzz::BlockInputView::EndAtInput);
    for (Utils::DataView* view : {static_cast<Utils::DataView*>(&device), static_cast<Utils::DataView*>(&file)})
    {
        runAll<FileInf::AACParser>(*view, false);
        runAll<FileInf::AC3Parser>(*view, true);
        runAll<FileInf::OGGParser>(*view, true);
        runAll<FileInf::PortableExecutableParser>(*view, false);
        runAll<FileInf::UnixArchiveParser>(*view, true);
    }
    return 0;
}
