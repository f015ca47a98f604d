#include "ContentRecognizers/ContentRecognizerMusicalInstrumentDigitalInterface.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

#include <cstring>

namespace ContentRecognition
{

ContentRecognizerMusicalInstrumentDigitalInterface::ContentRecognizerMusicalInstrumentDigitalInterface(
    Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMusicalInstrumentDigitalInterface))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMusicalInstrumentDigitalInterface::create(
    Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMusicalInstrumentDigitalInterface>(view);
}

// The header chunk ("MThd", length 6) is followed by the track chunks the header counts; a
// chunk that is not a track ends the file early.
ErrorCodes::EResult ContentRecognizerMusicalInstrumentDigitalInterface::doAnalyze()
{
    const uint16_t tracks = Utils::fromBigEndian16(getDataOrThrow(10, 2));
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t offset = 14;
    for (uint32_t track = 0; track < tracks && offset <= limit; ++track) {
        const uint8_t* chunk = getDataOrThrow(offset, 8);
        if (std::memcmp(chunk, "MTrk", 4) != 0)
            break;
        offset += 8 + uint64_t(Utils::fromBigEndian32(chunk + 4));
    }
    addResult(FDefinition->FileTypeIds[0], offset, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
