#include "ContentRecognizers/ContentRecognizerMTS.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/DataAccessError.h"

namespace ContentRecognition
{

namespace Mts
{
namespace
{

constexpr uint8_t Sync = 0x47;
constexpr uint32_t PacketSize = 188;
/// Packet sizes from 188 to 207 (192: a 4-byte time code in front, as on Blu-ray; 204: FEC).
constexpr uint32_t MaxPacketExtra = 20;
/// Packets that must follow the first one before a run counts as a stream.
constexpr uint64_t MinPackets = 200;
/// The coarse run hops this many packets at a time and samples every SampleStep-th of them.
constexpr uint64_t Hop = 2048;
constexpr uint64_t SampleStep = 64;

}  // namespace
}  // namespace Mts

ContentRecognizerMTS::ContentRecognizerMTS(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMTS))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMTS::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMTS>(view);
}

ErrorCodes::EResult ContentRecognizerMTS::doAnalyze()
{
    using namespace Mts;
    const uint8_t* head = getDataOrThrow(0, 512);
    uint64_t start;
    if (head[0] == Sync)
        start = 0;
    else if (head[4] == Sync)
        start = 4;  // packets behind a 4-byte prefix (M2TS)
    else
        return ErrorCodes::resOK;

    uint64_t size = 0;
    for (uint32_t extra = 0; extra < MaxPacketExtra && size == 0; ++extra)
        if (head[start + PacketSize + extra] == Sync)
            size = PacketSize + extra;
    if (size == 0)
        return ErrorCodes::resOK;

    auto syncAt = [&](uint64_t packet) { return *getDataOrThrow(start + packet * size, 1) == Sync; };
    for (uint64_t packet = 0; packet < MinPackets; ++packet)
        if (!syncAt(packet))
            return ErrorCodes::resOK;

    // Past the type's largest size the result would be dropped anyway.
    const uint64_t lastPacket = FDefinition->MaxAllowedSize / size;
    uint64_t good = 0;  // a packet known to start with the sync byte
    try {
        // A hop counts only when every 64th packet in it is in step, so a stray sync byte at
        // the hop's end cannot carry the run past the stream. On a failed sample the fine run
        // starts from the last good sample.
        bool inStep = true;
        while (inStep && good <= lastPacket) {
            for (uint64_t sample = SampleStep; sample <= Hop; sample += SampleStep) {
                if (!syncAt(good + sample)) {
                    good += sample - SampleStep;
                    inStep = false;
                    break;
                }
            }
            if (inStep)
                good += Hop;
        }
    } catch (const Utils::DataAccessError&) {
        // The data ends inside the hop; the fine run finds the last readable packet.
    }
    uint64_t packets = good;
    try {
        while (packets <= lastPacket && syncAt(packets))
            ++packets;
    } catch (const Utils::DataAccessError&) {
    }

    if (packets <= MinPackets)
        return ErrorCodes::resOK;
    addResult(FDefinition->FileTypeIds[0], packets * size, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
