// Fuzz target for the picture, program-stream and camera-raw container handlers and the MPEG
// program-stream parser: the input is a whole file offered to each of these handlers, whatever
// its first bytes, and to the parser in every mode.
//
//   build-fuzz/fuzz/fuzz_ImageAndRawHandlersFuzz -max_len=65536 corpus/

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
#include "Utils/DataView.h"

#include <vector>

namespace
{

/// The input as a file read from a disk: 512-byte blocks with the last one only partly
/// readable (as a stream view serves a file), so block-wise searches and reads into the last
/// block's tail are covered; KxFuzz::FuzzView ends at the input's last byte instead.
class InputView : public Utils::DataView
{
public:
    InputView(const uint8_t* data, size_t size) : FBytes(data, data + size) {}
    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return (FBytes.size() + 511) / 512; }
    uint32_t segmentLength() const override { return 4096; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / 4096 * 4096; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        // A copy per request: a handler that keeps a pointer across reads shows up.
        FScratch.assign(FBytes.begin() + offset, FBytes.begin() + offset + length);
        return FScratch.data();
    }

private:
    std::vector<uint8_t> FBytes;
    std::vector<uint8_t> FScratch;
};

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
    InputView view(data, size);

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
