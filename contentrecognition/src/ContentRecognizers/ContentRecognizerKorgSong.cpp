/*
 * Recognizes a song by cross-checking its header tables. analyzeOnce tests two bytes only, and
 * doAnalyze does not repeat that test; it requires the slot list, the offset table and five
 * lengths to agree, and a mismatch ends it without a result. The size is computed from the tables,
 * and trailing records are looked for only when it equals the declared size.
 */
#include "ContentRecognizers/ContentRecognizerKorgSong.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

namespace ContentRecognition
{

namespace Korg
{
namespace
{

constexpr uint32_t HeaderSize = 1064;
constexpr uint32_t SlotCount = 200;
constexpr uint8_t EmptySlot = 255;
/// A trailing record: 484 bytes, of which the first 96 little-endian words are tested.
constexpr uint64_t RecordSize = 484;
constexpr uint32_t RecordWords = 96;

bool kindAndVersion(const uint8_t* header)
{
    return (header[4] == 'P' || header[4] == 'c') && header[5] == 1;
}

/// A record starts with 0 and holds zeros and song numbers (1 to 200), nothing larger.
bool isRecord(const uint8_t* words)
{
    if (Utils::fromLittleEndian32(words) != 0)
        return false;
    bool zero = false;
    bool small = false;
    for (uint32_t i = 1; i < RecordWords; ++i) {
        const uint32_t value = Utils::fromLittleEndian32(words + 4 * i);
        if (value == 0)
            zero = true;
        else if (value <= SlotCount)
            small = true;
        else
            return false;
    }
    // Both kinds must occur behind the first word, so a run of zeros is not taken for a record.
    return zero && small;
}

}  // namespace
}  // namespace Korg

ContentRecognizerKorgSong::ContentRecognizerKorgSong(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrKorgSong))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerKorgSong::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerKorgSong>(view);
}

bool ContentRecognizerKorgSong::analyzeOnce() { return Korg::kindAndVersion(getDataOrThrow(0, 8)); }

// The header's tables must agree with each other; the sums are formed in 64 bits so that
// wrapped lengths cannot make them agree.
ErrorCodes::EResult ContentRecognizerKorgSong::doAnalyze()
{
    using namespace Korg;
    const uint8_t* header = getDataOrThrow(0, HeaderSize);
    const uint32_t declared = Utils::fromBigEndian32(header + 20);
    const uint32_t eventsBegin = Utils::fromBigEndian32(header + 32);
    const uint32_t eventsEnd = Utils::fromBigEndian32(header + 36);
    const uint8_t songs = header[843];
    if (eventsBegin >= eventsEnd || songs < 1 || songs > SlotCount)
        return ErrorCodes::resOK;

    uint32_t used = 0;
    // Each slot byte is an index into the offset table at 40. Index 199 reads bytes 836 to 839,
    // still inside the header, which is why larger values other than the empty mark are refused
    // before the read.
    for (uint32_t slot = 0; slot < SlotCount; ++slot) {
        const uint8_t index = header[844 + slot];
        if (index == EmptySlot)
            continue;
        if (index >= SlotCount)
            return ErrorCodes::resOK;
        const uint32_t entry = Utils::fromBigEndian32(header + 40 + 4 * index);
        if (entry < eventsBegin || entry >= eventsEnd)
            return ErrorCodes::resOK;
        ++used;
    }
    // The song count at 843 must equal the number of occupied slots.
    if (used != songs)
        return ErrorCodes::resOK;

    uint64_t lengths[5];
    for (int i = 0; i < 5; ++i)
        lengths[i] = Utils::fromBigEndian32(header + 1044 + 4 * i);
    // Lengths 30, 70, 100, 10, 20 pass, as 10 + 20 = 30 and 30 + 70 = 100. When the first is 0,
    // the last two must add up to the third and the second is not looked at.
    if (lengths[0] != 0) {
        if (lengths[3] + lengths[4] != lengths[0] || lengths[0] + lengths[1] != lengths[2])
            return ErrorCodes::resOK;
    } else if (lengths[3] + lengths[4] != lengths[2]) {
        return ErrorCodes::resOK;
    }

    // The subtraction cannot wrap, since eventsBegin was found to be below eventsEnd.
    const uint64_t expected = lengths[2] + (eventsEnd - eventsBegin);
    if (declared != expected) {
        addResult(FDefinition->FileTypeIds[0], expected, "");
        return ErrorCodes::resOK;
    }
    // Records that may follow a song whose declared length is exact.
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t end = expected;
    while (isRecord(getDataOrThrow(end, 4 * RecordWords))) {
        // The step is the full 484 bytes, although isRecord looks at only the first 384.
        end += RecordSize;
        if (end > limit)
            return ErrorCodes::resOK;
    }
    addResult(FDefinition->FileTypeIds[0], end, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
