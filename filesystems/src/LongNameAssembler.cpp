#include "FileSystems/LongNameAssembler.h"
#include "FileSystems/FATDirectoryEntryClassifier.h"

#include "Utils/ByteOrder.h"
#include "Utils/UnicodeConversion.h"

namespace FileSystems
{

namespace
{

constexpr uint8_t LastPartFlag = 0x40;
constexpr uint8_t OrdinalMask = 0x3F;
constexpr size_t ChecksumOffset = 13;
/// The longest long name; a run of deleted parts past it is not one name.
constexpr size_t MaxNameCharacters = 255;

}  // namespace

void LongNameAssembler::clear()
{
    FName.clear();
    FChecksum = -1;
    FExpected = 0;
}

std::string LongNameAssembler::name() const { return Utils::utf16ToUTF8(FName); }

void LongNameAssembler::prependCharacters(const uint8_t* entry)
{
    // 5 characters at offset 1, 6 at 14, 2 at 28; the first 0 character ends the part.
    static constexpr struct
    {
        size_t FOffset;
        size_t FCount;
    } Runs[] = {{1, 5}, {14, 6}, {28, 2}};
    std::u16string part;
    for (const auto& run : Runs) {
        for (size_t i = 0; i < run.FCount; ++i) {
            const char16_t c = char16_t(Utils::fromLittleEndian16(entry + run.FOffset + 2 * i));
            if (c == 0) {
                FName.insert(0, part);
                return;
            }
            part.push_back(c);
        }
    }
    FName.insert(0, part);
}

void LongNameAssembler::feed(const uint8_t* entry)
{
    const uint8_t ordinal = entry[0];
    const int32_t checksum = entry[ChecksumOffset];
    if (ordinal == FATDirectoryEntryClassifier::DeletedMarker) {
        // Without ordinals nothing else ends a run of deleted parts: bounding the name keeps
        // a directory full of them from growing it (and each prepend) without end.
        if (checksum != FChecksum || FName.size() >= MaxNameCharacters)
            FName.clear();
        FChecksum = checksum;
        prependCharacters(entry);
        return;
    }
    if (!FName.empty() && !(ordinal & LastPartFlag)) {
        if (uint32_t(ordinal & OrdinalMask) + 1 != FExpected || checksum != FChecksum) {
            clear();
            return;
        }
        FExpected = ordinal & OrdinalMask;
        prependCharacters(entry);
        return;
    }
    if (!(ordinal & LastPartFlag))
        return;  // a part that continues nothing
    FName.clear();
    FExpected = ordinal & OrdinalMask;
    FChecksum = checksum;
    prependCharacters(entry);
}

}  // namespace FileSystems
