/*
 * Sizes a compiled help file by following the 64-bit offset at byte 56 and reading the length
 * stored 8 bytes past it.
 */
#include "ContentRecognizers/ContentRecognizerCHM.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

namespace ContentRecognition
{

ContentRecognizerCHM::ContentRecognizerCHM(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrCHM))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerCHM::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerCHM>(view);
}

// Header section 0, whose offset the file header holds, records the file's length.
ErrorCodes::EResult ContentRecognizerCHM::doAnalyze()
{
    const uint64_t section = Utils::fromLittleEndian64(getDataOrThrow(56, 8));
    uint64_t lengthAt;
    // The offset comes from the file: one of 2^64 - 8 or more would wrap to the file's first
    // bytes, so it ends without a result.
    if (__builtin_add_overflow(section, 8, &lengthAt))
        return ErrorCodes::resOK;
    addResult(FDefinition->FileTypeIds[0], Utils::fromLittleEndian64(getDataOrThrow(lengthAt, 8)),
              "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
