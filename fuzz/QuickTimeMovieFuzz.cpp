// libFuzzer target: bytes as a QuickTime/MP4 movie header through the reassembler's atom tree,
// tracks, sample collection and frame checks, as a damaged header on a card would reach them.
// Nothing may crash, hang or grow: every walk advances, every table is bounded by its limit
// and by the bytes its atom holds, and frame checks never throw.
//
//   build-fuzz/fuzz/fuzz_QuickTimeMovieFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=5

#include "BlockInputView.h"
#include "ContentRecognition/QuickTime/AtomHeader.h"
#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "ContentRecognition/QuickTime/FrameParser.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/DataAccessError.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>

using namespace ContentRecognition::QuickTime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    KxFuzz::BlockInputView view(data, size, KxFuzz::BlockInputView::PadWithZeros);
    auto file = std::make_shared<LogicalFile>(&view);
    file->setVerbose(true);
    try {
        uint64_t position = 0;
        while (position < size) {
            const Atom64 header = readAtomHeader(view, position);
            if (!isValidTopLevelAtom(header, position, size))
                break;
            auto atom = std::make_shared<AtomInformation>(&view, position, position);
            atom->setVerbose(true);
            if (ContainerAtomTypes.contains(atom->identifier()))
                (void)atom->parseChildren();
            file->insertChildAtom(atom);
            position += header.size();
        }
    } catch (const Utils::DataAccessError&) {
    }
    (void)file->layout();
    try {
        if (!file->createSampleCollection())
            return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    // Every sample through its track's parser, at its place and shifted.
    std::map<std::pair<uint16_t, uint16_t>, std::shared_ptr<FrameParser>> parsers;
    size_t checks = 0;
    for (const auto& [offset, spec] : file->samples()->allSamples()) {
        if (++checks > 4096)
            break;
        const auto key = std::make_pair(spec.TrackIndex, spec.DescriptionIndex);
        if (!parsers.count(key)) {
            const auto track = file->track(spec.TrackIndex);
            std::shared_ptr<FrameParser> parser;
            if (auto v = track->FVideoSampleDescriptions.find(spec.DescriptionIndex);
                v != track->FVideoSampleDescriptions.end())
                parser = createVideoFrameParser(&view, v->second.Format);
            else if (auto a = track->FAudioSampleDescriptions.find(spec.DescriptionIndex);
                     a != track->FAudioSampleDescriptions.end())
                parser = createAudioFrameParser(&view, a->second.Format);
            if (parser)
                parser->setup(file, spec.TrackIndex, spec.DescriptionIndex);
            parsers[key] = parser;
        }
        if (FrameParser* parser = parsers[key].get()) {
            uint32_t score = 0;
            (void)parser->examineFrame(FrameInfo{offset, spec.Size}, &score);
            (void)parser->examineFrame(FrameInfo{offset + 4096, spec.Size}, &score);
        }
    }
    return 0;
}
