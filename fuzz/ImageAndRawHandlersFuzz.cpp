// Fuzz target for the picture, program-stream and camera-raw container handlers and the MPEG
// program-stream parser: the input is a whole file offered to each of these handlers, whatever
// its first bytes, and to the parser in every mode.
//
//   build-fuzz/fuzz/fuzz_ImageAndRawHandlersFuzz -max_len=65536 corpus/

#include "BlockInputView.h"
#include "FileInf/FileTypeBitmap.h"
#include "FileInf/FileTypeCanonCRW.h"
#include "FileInf/FileTypeFoveonX3F.h"
#include "FileInf/FileTypeFujiRAF.h"
#include "FileInf/FileTypeGIF.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypeKodakCommonInfoRAW.h"
#include "FileInf/FileTypeMPEG.h"
#include "FileInf/FileTypeMinoltaMRW.h"
#include "FileInf/FileTypeNikonNDF.h"
#include "FileInf/FileTypePCX.h"
#include "FileInf/FileTypePNG.h"
#include "FileInf/FileTypePhaseOneRawTIF.h"
#include "FileInf/FileTypePhotoshop.h"
#include "FileInf/FileTypeSinarIA.h"
#include "FileInf/MPEGPSParser.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

namespace
{

/// An entry for the handler of H that admits every header.
template <class H>
FileInf::FileTypeHandlerEntry anyHeader()
{
    return {{}, &FileInf::createHandler<H>};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace FileInf;
    Log::globalThreshold.store(Log::llError);
    KxFuzz::BlockInputView view(data, size, KxFuzz::BlockInputView::EndAtInput);

    static const FileTypeHandlerEntry entries[] = {
        anyHeader<FileTypeBitmap>(),          anyHeader<FileTypePCX>(),
        anyHeader<FileTypeMinoltaMRW>(),      anyHeader<FileTypeFujiRAF>(),
        anyHeader<FileTypePNG>(),             anyHeader<FileTypeFoveonX3F>(),
        anyHeader<FileTypeCanonCRW>(),        anyHeader<FileTypeNikonNDF>(),
        anyHeader<FileTypeKodakCommonInfoRAW>(), anyHeader<FileTypeGIF>(),
        anyHeader<FileTypePhotoshop>(),       anyHeader<FileTypeSinarIA>(),
        anyHeader<FileTypePhaseOneRawTIF>(),  anyHeader<FileTypeMPEG>(),
    };
    for (const FileTypeHandlerEntry& entry : entries)
    {
        const FileTypeHandlerEntry* one[] = {&entry};
        (void)identifyFileType(view, size, one)->getAttributeText(atResolution);
    }

    for (uint32_t mode = 0; mode < 8; ++mode)
    {
        MPEGPSParser parser(&view);
        if (parser.run(static_cast<EParseFlags>(mode)) != ParseFailed && parser.FFileSize > view.size())
            __builtin_trap();  // a size past the data it was given
    }
    return 0;
}
