/*
 * Takes a cabinet's size directly from the little-endian 32-bit field at byte 8 and reports it as
 * one result.
 */
#include "ContentRecognizers/ContentRecognizerCabinet.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

namespace ContentRecognition
{

ContentRecognizerCabinet::ContentRecognizerCabinet(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrCabinet))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerCabinet::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerCabinet>(view);
}

// The cabinet header states the cabinet's total length.
ErrorCodes::EResult ContentRecognizerCabinet::doAnalyze()
{
    // A stored length of 0 adds no result, though the code is still resOK.
    addResult(FDefinition->FileTypeIds[0], Utils::fromLittleEndian32(getDataOrThrow(8, 4)), "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
