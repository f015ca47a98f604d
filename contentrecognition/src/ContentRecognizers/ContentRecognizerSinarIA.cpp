/*
 * Computes the file size from a block directory whose entry count and position stand in the
 * 12-byte header, and reports it under the definition's first file type.
 */
#include "ContentRecognizers/ContentRecognizerSinarIA.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

#include <algorithm>

namespace ContentRecognition
{

namespace Sinar
{
namespace
{

constexpr uint32_t MaxEntries = 32;

}  // namespace
}  // namespace Sinar

ContentRecognizerSinarIA::ContentRecognizerSinarIA(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrSinarIA))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerSinarIA::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerSinarIA>(view);
}

// The directory lists the file's blocks by offset and length; the file ends with the block
// that ends last.
ErrorCodes::EResult ContentRecognizerSinarIA::doAnalyze()
{
    using namespace Sinar;
    const uint8_t* header = getDataOrThrow(0, 12);
    const uint32_t entries = Utils::fromLittleEndian32(header + 4);
    const uint64_t directory = Utils::fromLittleEndian32(header + 8);
    // Without entries there is no end to compute; the upper bound keeps a random count from
    // driving a long walk. Both cases end without a result.
    if (entries == 0 || entries > MaxEntries)
        return ErrorCodes::resOK;
    uint64_t size = 0;
    for (uint32_t k = 0; k < entries; ++k) {
        const uint8_t* entry = getDataOrThrow(directory + 16 * uint64_t(k), 16);
        // Entries may come in any order: blocks 1000+500 and 200+100 give 1500. The sum is taken
        // in 64 bits, so it can't wrap.
        size = std::max(size, uint64_t(Utils::fromLittleEndian32(entry)) +
                                  Utils::fromLittleEndian32(entry + 4));
    }
    addResult(FDefinition->FileTypeIds[0], size, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
