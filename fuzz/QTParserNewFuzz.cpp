// libFuzzer target: the QuickTime/MP4 parser with every layout enabled and verbose, as the
// carver runs it, and the QuickTime file-type handler. The extents it reports lie within the
// view, in order of the logical file, and add up to their sum.
//
//   build-fuzz/fuzz/fuzz_QTParserNewFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2 corpus/

#include "BlockInputView.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeQuickTime.h"
#include "FileInf/QTParserNew.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace FileInf;
    Log::globalThreshold.store(Log::llError + 1);
    KxFuzz::BlockInputView view(data, size, KxFuzz::BlockInputView::PadWithZeros);

    QTParserNew parser(&view);
    parser.setOption(QTParserNew::Contiguous);
    parser.setOption(QTParserNew::DetachedMdatFront);
    parser.setOption(QTParserNew::DetachedMdatBack);
    parser.FVerbose = true;
    if (parser.run(ParseFileType | ParseFileSize) != ParseFailed)
    {
        uint64_t total = 0;
        for (const Utils::Extent& extent : parser.FMovieInfo.FExtents)
        {
            if (extent.end() > view.size())
                __builtin_trap();
            total += extent.size();
        }
        if (total != parser.FMovieInfo.FExtents.sum() || parser.FFileSize != 0)
            __builtin_trap();
    }

    KxFuzz::BlockInputView file(data, size, KxFuzz::BlockInputView::EndAtInput);
    static const FileTypeHandlerEntry anyHeader = {{}, &createHandler<FileTypeQuickTime>};
    const FileTypeHandlerEntry* entries[] = {&anyHeader};
    (void)identifyFileType(file, size, entries)->getFileType();
    return 0;
}
