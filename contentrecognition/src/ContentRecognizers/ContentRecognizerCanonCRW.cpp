#include "ContentRecognizers/ContentRecognizerCanonCRW.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataAccessError.h"
#include "Utils/DataView.h"

#include <algorithm>

namespace ContentRecognition
{

namespace Crw
{
namespace
{

/// The maker's name lies in the heap's first records; a first hit before this offset belongs
/// to something else.
constexpr uint64_t MinNameOffset = 1024;
constexpr uint64_t NameSearchFrom = 26;
/// Positions tested behind a start for the end of the root directory.
constexpr uint64_t EndSearchSpan = 24576;
constexpr uint32_t EntrySize = 10;
/// Tags of the records a root directory holds (image data, JPEG preview, thumbnail, image
/// properties); a directory with two of them is taken as the root.
constexpr uint16_t RootTags[] = {0x2005, 0x2007, 0x2008, 0x300A};
/// Directory entries are read this many at a time.
constexpr uint32_t EntryBlock = 400;

}  // namespace
}  // namespace Crw

ContentRecognizerCanonCRW::ContentRecognizerCanonCRW(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrCanonCRW))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerCanonCRW::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerCanonCRW>(view);
}

uint16_t ContentRecognizerCanonCRW::read16(uint64_t offset)
{
    const uint8_t* p = getDataOrThrow(offset, 2);
    return FBigEndian ? Utils::fromBigEndian16(p) : Utils::fromLittleEndian16(p);
}

uint32_t ContentRecognizerCanonCRW::read32(uint64_t offset)
{
    const uint8_t* p = getDataOrThrow(offset, 4);
    return FBigEndian ? Utils::fromBigEndian32(p) : Utils::fromLittleEndian32(p);
}

bool ContentRecognizerCanonCRW::isRootDirectoryEnd(uint64_t position)
{
    using namespace Crw;
    // The directory lies inside the heap, in front of the position.
    if (position < FHeapStart)
        return false;
    const uint64_t directory = read32(position);
    if (directory > position - FHeapStart)
        return false;
    const uint64_t countAt = FHeapStart + directory;
    const uint16_t count = read16(countAt);
    if (countAt + 2 + uint64_t(EntrySize) * count != position)
        return false;
    uint32_t rootTags = 0;
    for (uint32_t first = 0; first < count; first += EntryBlock) {
        const uint32_t entries = std::min<uint32_t>(EntryBlock, count - first);
        const uint8_t* block = getDataOrThrow(countAt + 2 + uint64_t(EntrySize) * first,
                                              entries * EntrySize);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* p = block + i * EntrySize;
            const uint16_t tag = FBigEndian ? Utils::fromBigEndian16(p) : Utils::fromLittleEndian16(p);
            if (std::find(std::begin(RootTags), std::end(RootTags), tag) != std::end(RootTags) &&
                ++rootTags == 2)
                return true;
        }
    }
    return false;
}

uint64_t ContentRecognizerCanonCRW::findRootDirectoryEnd(uint64_t from)
{
    using namespace Crw;
    for (uint64_t position = from; position < from + EndSearchSpan; ++position)
        if (isRootDirectoryEnd(position))
            return position;
    return Utils::DataView::NotFound;
}

ErrorCodes::EResult ContentRecognizerCanonCRW::doAnalyze()
{
    using namespace Crw;
    FBigEndian = *getDataOrThrow(0, 1) == 'M';
    FHeapStart = read32(2);

    const uint64_t limit = FDefinition->MaxAllowedSize;
    const uint64_t name = findSearchKey(0, NameSearchFrom, limit);
    if (name == Utils::DataView::NotFound || name < MinNameOffset)
        return ErrorCodes::resOK;

    const uint64_t first = findRootDirectoryEnd(name);
    if (first == Utils::DataView::NotFound)
        return ErrorCodes::resOK;
    uint64_t end = first + 4;
    // A second directory end close behind the first one is the file's end; data that stops
    // during this search keeps the first.
    try {
        const uint64_t second = findRootDirectoryEnd(end);
        if (second != Utils::DataView::NotFound)
            end = second + 4;
    } catch (const Utils::DataAccessError&) {
    }
    addResult(FDefinition->FileTypeIds[0], end, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
