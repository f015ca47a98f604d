/*
 * Sizes a Nikon NDF candidate by searching for the marker that ends its image.
 */
#include "ContentRecognizers/ContentRecognizerNikonNDF.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataView.h"

namespace ContentRecognition
{

ContentRecognizerNikonNDF::ContentRecognizerNikonNDF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrNikonNDF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerNikonNDF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerNikonNDF>(view);
}

// The file ends with its JPEG image: the first end-of-image marker behind the header.
ErrorCodes::EResult ContentRecognizerNikonNDF::doAnalyze()
{
    // The 16-bit length counts from offset 4, so a value of 16 starts the search at 20.
    const uint64_t from = uint64_t(Utils::fromBigEndian16(getDataOrThrow(4, 2))) + 4;
    const uint64_t end = findSearchKey(0, from, FDefinition->MaxAllowedSize);
    // The match is the marker's first byte, so a hit at 1000 gives size 1002; without a hit no
    // result is added.
    if (end != Utils::DataView::NotFound)
        addResult(FDefinition->FileTypeIds[0], end + 2, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
