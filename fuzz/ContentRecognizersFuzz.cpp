// libFuzzer target: the recognizers with rules of their own, the JPEG recognizers and the
// recognizers over format parsers, one picked by the input's first byte, analysing the rest as
// a candidate on a device (the rest of its last block zeros).
// Missing bytes end an analysis with Utils::DataAccessError, which the content analyzer
// catches; nothing else may escape, crash, hang or exhaust memory.
//
//   build-fuzz/fuzz/fuzz_ContentRecognizersFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=2 corpus/

#include "BlockInputView.h"
#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/DataAccessError.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace
{

constexpr std::string_view kClasses[] = {
    "ContentRecognizerBitmap", "ContentRecognizerZSoftPCX",
    "ContentRecognizerPortableNetworkGraphics", "ContentRecognizerGraphicsInterchangeFormat",
    "ContentRecognizerPhotoShopData", "ContentRecognizerKorgSong", "ContentRecognizerMTS",
    "ContentRecognizerMusicalInstrumentDigitalInterface",
    "ContentRecognizerSyntheticmusicMobileApplicationFormat",
    "ContentRecognizerResourceInterchangeFileFormat", "ContentRecognizerCanonCRW",
    "ContentRecognizerFoveonX3F", "ContentRecognizerFujifilmRAF",
    "ContentRecognizerKodakCommonInfoRAW", "ContentRecognizerKodakDC2",
    "ContentRecognizerMinoltaMRW", "ContentRecognizerNikonNDF", "ContentRecognizerPhaseOneRawTIF",
    "ContentRecognizerSinarIA", "ContentRecognizerRTF", "ContentRecognizerScratch1",
    "ContentRecognizerTapeArchive", "ContentRecognizerCabinet", "ContentRecognizerCHM",
    "ContentRecognizerAdobeDirectorCompressedResource",
    "ContentRecognizerExifJPEG", "ContentRecognizerJFIFJPEG", "ContentRecognizerGenericJPEG",
    "ContentRecognizerAdvancedAudioCoding", "ContentRecognizerAdvancedSystemsFormat",
    "ContentRecognizerAIFF", "ContentRecognizerAMR", "ContentRecognizerAppleQuickTake",
    "ContentRecognizerDigitalSpeechStandard", "ContentRecognizerDolbyDigital",
    "ContentRecognizerFLV", "ContentRecognizerIconCursor", "ContentRecognizerMagicLantern",
    "ContentRecognizerMPEG", "ContentRecognizerMPEG3", "ContentRecognizerMXF",
    "ContentRecognizerOGG", "ContentRecognizerPortableExecutable", "ContentRecognizerQuickTime",
    "ContentRecognizerRealAudio", "ContentRecognizerRealMedia", "ContentRecognizerRedcode",
    "ContentRecognizerUnixArchive", "ContentRecognizerArchiverLorcanVey",
    "ContentRecognizerAutocadDrawing", "ContentRecognizerOLEStream",
    "ContentRecognizerPaintShopPro", "ContentRecognizerPDF", "ContentRecognizerRoshalArchive",
    "ContentRecognizerShockwaveFlash", "ContentRecognizerWindowsMetaFile", "ContentRecognizerZIP",
    "ContentRecognizerOlympusORF",
    "ContentRecognizerPanasonicRAW", "ContentRecognizerTaggedImageFileFormat",
};

/// Registration indexes of the classes above, in their order.
const std::vector<uint32_t>& picks()
{
    static const std::vector<uint32_t> indexes = [] {
        std::vector<uint32_t> found;
        const auto& types = ContentRecognition::ContentTypeRegister::getInstance();
        for (std::string_view name : kClasses)
            for (uint32_t i = 0; i < types.registrationCount(); ++i)
                if (types.registration(i).FClassName == name) {
                    found.push_back(i);
                    break;
                }
        return found;
    }();
    return indexes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Log::globalThreshold.store(Log::llError + 1);
    const std::vector<uint32_t>& indexes = picks();
    const uint32_t index = indexes[data[0] % indexes.size()];
    KxFuzz::BlockInputView view(data + 1, size - 1, KxFuzz::BlockInputView::PadWithZeros);
    const auto recognizer =
        ContentRecognition::ContentTypeRegister::getInstance().createRecognizer(nullptr, index, &view);
    try {
        // The check first, then the analysis proper even when the check said no, so the walks
        // of the GIF and Korg recognizers meet every input (for the others it is a no-op).
        (void)recognizer->analyzeOnce();
        (void)recognizer->analyzeResultCode();
    } catch (const Utils::DataAccessError&) {
    }
    for (const ContentRecognition::AnalyzeResult& result : recognizer->results())
        (void)result.FExtentSet.sum();
    return 0;
}
