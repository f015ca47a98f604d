// libFuzzer target: the PDF, metafile, Paint Shop Pro, DWG and Flash parsers in every mode,
// and the CAB, RTF and CHM file-type handlers whatever the input's first bytes, on arbitrary
// bytes read as a device (zeros behind the input) and as a file. The PDF walk never reports a
// document that runs past the data it was given.
//
//   build-fuzz/fuzz/fuzz_DocumentParsersFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2 corpus/

#include "BlockInputView.h"
#include "FileInf/DWGParser.h"
#include "FileInf/FileTypeCAB.h"
#include "FileInf/FileTypeCHM.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeRTF.h"
#include "FileInf/PDFParser.h"
#include "FileInf/PSPParser.h"
#include "FileInf/SWFParser.h"
#include "FileInf/WMFParser.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace
{

/// An entry for the handler of H that admits every header.
template <class H>
FileInf::FileTypeHandlerEntry anyHeader()
{
    return {{}, &FileInf::createHandler<H>};
}

/// Runs P in every mode (or in those that differ for it); with bounded, a size past the view
/// is a fault.
template <class P>
void runAll(Utils::DataView& view, bool bounded, std::initializer_list<uint32_t> modes = {0, 1, 2, 3, 4, 5, 6, 7})
{
    for (const uint32_t mode : modes)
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
    KxFuzz::BlockInputView device(data, size, KxFuzz::BlockInputView::PadWithZeros);
    KxFuzz::BlockInputView file(data, size, KxFuzz::BlockInputView::EndAtInput);

    static const FileTypeHandlerEntry entries[] = {anyHeader<FileTypeCAB>(), anyHeader<FileTypeRTF>(),
                                                   anyHeader<FileTypeCHM>()};
    for (const FileTypeHandlerEntry& entry : entries)
    {
        const FileTypeHandlerEntry* one[] = {&entry};
        (void)identifyFileType(file, size, one)->getFileType();
    }

    for (Utils::DataView* view : {static_cast<Utils::DataView*>(&device), static_cast<Utils::DataView*>(&file)})
    {
        runAll<PDFParser>(*view, true);
        runAll<WMFParser>(*view, false);
        runAll<PSPParser>(*view, false);
        runAll<DWGParser>(*view, false);
        // The Flash parser ignores the type flag; each run that asks for size or details
        // inflates the whole body.
        runAll<SWFParser>(*view, false, {ParseFileType, ParseDetails, ParseFileSize});
    }
    return 0;
}
