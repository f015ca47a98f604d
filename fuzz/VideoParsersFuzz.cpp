// libFuzzer target: the RIFF, ASF, FLV, MXF, Redcode, Magic Lantern, QuickTake and icon
// parsers, one picked by the input's first byte and run in every mode over the rest, and the
// file-type handler of the same format over it. Walks that step over their data may report
// an end past a cut file; nothing may crash, hang or exhaust memory.
//
//   build-fuzz/fuzz/fuzz_VideoParsersFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2 corpus/

#include "BlockInputView.h"
#include "FileInf/ASFParser.h"
#include "FileInf/FLVParser.h"
#include "FileInf/FileTypeASF.h"
#include "FileInf/FileTypeFLV.h"
#include "FileInf/FileTypeICO.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeMXF.h"
#include "FileInf/FileTypeMagicLantern.h"
#include "FileInf/FileTypeQTK.h"
#include "FileInf/FileTypeRIFF.h"
#include "FileInf/FileTypeRedcode.h"
#include "FileInf/ICOParser.h"
#include "FileInf/MLVParser.h"
#include "FileInf/MXFParser.h"
#include "FileInf/QTKParser.h"
#include "FileInf/R3DParser.h"
#include "FileInf/RIFFParser.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>

namespace
{

template <class P>
void runModes(Utils::DataView& view)
{
    for (uint32_t mode = 0; mode < 8; ++mode)
    {
        P parser(&view, 0, ~uint64_t(0));
        (void)parser.run(static_cast<FileInf::EParseFlags>(mode));
    }
}

// Parsers constructed over a whole view.
template <class P>
void runWholeViewModes(Utils::DataView& view)
{
    for (uint32_t mode = 0; mode < 8; ++mode)
    {
        P parser(&view);
        (void)parser.run(static_cast<FileInf::EParseFlags>(mode));
    }
}

template <class H>
void identifyWith(Utils::DataView& view, size_t size)
{
    static const FileInf::FileTypeHandlerEntry anyHeader = {{}, &FileInf::createHandler<H>};
    const FileInf::FileTypeHandlerEntry* entries[] = {&anyHeader};
    (void)FileInf::identifyFileType(view, size, entries)->getFileType();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace FileInf;
    if (size == 0)
        return 0;
    Log::globalThreshold.store(Log::llError + 1);
    const uint8_t pick = data[0] % 8;
    KxFuzz::BlockInputView view(data + 1, size - 1, KxFuzz::BlockInputView::EndAtInput);
    switch (pick)
    {
    case 0: runWholeViewModes<RIFFParser>(view); identifyWith<FileTypeRIFF>(view, size - 1); break;
    case 1: runWholeViewModes<ASFParser>(view); identifyWith<FileTypeASF>(view, size - 1); break;
    case 2: runModes<FLVParser>(view); identifyWith<FileTypeFLV>(view, size - 1); break;
    case 3: runModes<MXFParser>(view); identifyWith<FileTypeMXF>(view, size - 1); break;
    case 4: runModes<R3DParser>(view); identifyWith<FileTypeRedcode>(view, size - 1); break;
    case 5: runModes<MLVParser>(view); identifyWith<FileTypeMagicLantern>(view, size - 1); break;
    case 6: runModes<QTKParser>(view); identifyWith<FileTypeQTK>(view, size - 1); break;
    default: runModes<ICOParser>(view); identifyWith<FileTypeICO>(view, size - 1); break;
    }
    return 0;
}
