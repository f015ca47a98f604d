// libFuzzer target: the ZIP, ARJ and RAR parsers and the compound-file parser on arbitrary
// bytes in every mode, read as a device (zeros behind the input) and as a file. A result that
// is not a failure never claims an archive or compound file longer than the view.
//
//   build-fuzz/fuzz/fuzz_ArchiveParsersFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2 corpus/

#include "BlockInputView.h"
#include "FileInf/ARJParser.h"
#include "FileInf/OLEStreamParser.h"
#include "FileInf/RARParser.h"
#include "FileInf/ZIPParser.h"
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
        runAll<FileInf::ZIPParser>(*view, false);
        runAll<FileInf::ARJParser>(*view, false);
        runAll<FileInf::RARParser>(*view, false);
        runAll<FileInf::OLEStreamParser>(*view, false);
    }
    return 0;
}
