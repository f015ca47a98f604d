/*
 * Computes the size from three little-endian 16-bit header fields at offsets 84, 88 and 90. The
 * only way to end without a result is a failed read of those bytes.
 */
#include "ContentRecognizers/ContentRecognizerKodakCommonInfoRAW.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

namespace ContentRecognition
{

ContentRecognizerKodakCommonInfoRAW::ContentRecognizerKodakCommonInfoRAW(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrKodakCommonInfoRAW))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerKodakCommonInfoRAW::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerKodakCommonInfoRAW>(view);
}

// A fixed header followed by 16-bit samples: header length plus width times height.
ErrorCodes::EResult ContentRecognizerKodakCommonInfoRAW::doAnalyze()
{
    const uint8_t* header = getDataOrThrow(84, 8);
    // The cast makes the product 64 bits wide; as int, 65535 times 65535 would overflow.
    const uint64_t size = Utils::fromLittleEndian16(header) +
                          uint64_t(Utils::fromLittleEndian16(header + 4)) *
                              Utils::fromLittleEndian16(header + 6);
    addResult(FDefinition->FileTypeIds[0], size, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
