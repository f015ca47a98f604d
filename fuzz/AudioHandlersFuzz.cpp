// libFuzzer target: the RealAudio, RealMedia, AMR, DSS, IFF and MIDI file-type handlers on
// arbitrary bytes, whatever their first bytes, and their parsers in every mode. The AMR walk
// never reports a file that runs past the data it was given.
//
//   build-fuzz/fuzz/fuzz_AudioHandlersFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2 corpus/

#include "BlockInputView.h"
#include "FileInf/AIFFParser.h"
#include "FileInf/AMRParser.h"
#include "FileInf/DSSParser.h"
#include "FileInf/FileTypeAIFF.h"
#include "FileInf/FileTypeAMR.h"
#include "FileInf/FileTypeDSS.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeMID.h"
#include "FileInf/FileTypeRA.h"
#include "FileInf/FileTypeRM.h"
#include "FileInf/RAParser.h"
#include "FileInf/RMParser.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>

namespace
{

/// An entry for the handler of H that admits every header.
template <class H>
FileInf::FileTypeHandlerEntry anyHeader()
{
    return {{}, &FileInf::createHandler<H>};
}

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
    using namespace FileInf;
    Log::globalThreshold.store(Log::llError + 1);
    KxFuzz::BlockInputView view(data, size, KxFuzz::BlockInputView::EndAtInput);

    static const FileTypeHandlerEntry entries[] = {
        anyHeader<FileTypeRA>(),  anyHeader<FileTypeRM>(),  anyHeader<FileTypeAMR>(),
        anyHeader<FileTypeDSS>(), anyHeader<FileTypeAIFF>(), anyHeader<FileTypeMID>(),
    };
    for (const FileTypeHandlerEntry& entry : entries)
    {
        const FileTypeHandlerEntry* one[] = {&entry};
        (void)identifyFileType(view, size, one)->getFileType();
    }

    runAll<RAParser>(view, false);
    runAll<RMParser>(view, false);
    runAll<AMRParser>(view, true);
    runAll<DSSParser>(view, false);
    runAll<AIFFParser>(view, false);
    return 0;
}
