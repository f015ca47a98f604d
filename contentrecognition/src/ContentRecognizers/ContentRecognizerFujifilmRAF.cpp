#include "ContentRecognizers/ContentRecognizerFujifilmRAF.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataView.h"

namespace ContentRecognition
{

ContentRecognizerFujifilmRAF::ContentRecognizerFujifilmRAF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrFujifilmRAF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerFujifilmRAF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerFujifilmRAF>(view);
}

// The header's two lengths (header plus directory, and the JPEG preview); the raw data's
// length at 132 is added unless the preview lies right behind the header.
ErrorCodes::EResult ContentRecognizerFujifilmRAF::doAnalyze()
{
    const uint8_t* header = getDataOrThrow(100, 8);
    uint64_t size = uint64_t(Utils::fromBigEndian32(header)) + Utils::fromBigEndian32(header + 4);
    if (findSearchKey(0, 108, 136) == Utils::DataView::NotFound)
        size += Utils::fromBigEndian32(getDataOrThrow(132, 4));
    addResult(FDefinition->FileTypeIds[0], size, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
