#include "ContentRecognizers/ContentRecognizerPhaseOneRawTIF.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

#include <cstring>

namespace ContentRecognition
{

namespace PhaseOne
{
namespace
{

/// Directories of real files hold a few dozen entries.
constexpr uint32_t MaxEntries = 512;

}  // namespace
}  // namespace PhaseOne

ContentRecognizerPhaseOneRawTIF::ContentRecognizerPhaseOneRawTIF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPhaseOneRawTIF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPhaseOneRawTIF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPhaseOneRawTIF>(view);
}

// The directory is the last structure of the file: its offset, its 8-byte head and its 16-byte
// entries give the end.
ErrorCodes::EResult ContentRecognizerPhaseOneRawTIF::doAnalyze()
{
    using namespace PhaseOne;
    const uint8_t* header = getDataOrThrow(0, 12);
    bool bigEndian;
    if (header[0] == 'I' && std::memcmp(header + 5, "waR", 3) == 0)
        bigEndian = false;
    else if (header[0] != 'I' && std::memcmp(header + 4, "Raw", 3) == 0)
        bigEndian = true;
    else
        return ErrorCodes::resOK;
    auto read32 = [bigEndian](const uint8_t* p) {
        return bigEndian ? Utils::fromBigEndian32(p) : Utils::fromLittleEndian32(p);
    };
    const uint64_t directory = read32(header + 8);
    const uint32_t entries = read32(getDataOrThrow(directory, 8));
    if (entries > MaxEntries)
        return ErrorCodes::resOK;
    addResult(FDefinition->FileTypeIds[0], directory + 16 * uint64_t(entries) + 8, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
