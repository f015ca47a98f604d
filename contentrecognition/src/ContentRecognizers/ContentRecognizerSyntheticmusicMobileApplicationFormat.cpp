/*
 * Takes the file size straight from the big-endian length in the 8-byte header and reports it
 * under the definition's first file type, reading nothing behind that header.
 */
#include "ContentRecognizers/ContentRecognizerSyntheticmusicMobileApplicationFormat.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

namespace ContentRecognition
{

ContentRecognizerSyntheticmusicMobileApplicationFormat::
    ContentRecognizerSyntheticmusicMobileApplicationFormat(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrSyntheticmusicMobileApplicationFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerSyntheticmusicMobileApplicationFormat::create(
    Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerSyntheticmusicMobileApplicationFormat>(view);
}

// "MMMD" and the length of what follows the 8-byte chunk header.
ErrorCodes::EResult ContentRecognizerSyntheticmusicMobileApplicationFormat::doAnalyze()
{
    const uint8_t* header = getDataOrThrow(0, 8);
    // A stored length of 100 gives a file of 108 bytes. The cast comes before the addition so that
    // a length near 2^32 doesn't wrap.
    addResult(FDefinition->FileTypeIds[0], uint64_t(Utils::fromBigEndian32(header + 4)) + 8, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
