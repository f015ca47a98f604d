/*
 * Decodes the big-endian header at the start of a QuickTime atom and judges whether it is
 * plausible. The readers fetch bytes through getDataOrThrow and do no checks on the values, so a
 * caller runs the validity tests before it relies on a size. A Size32 of 1 means that the real
 * size follows as 64 bits, which makes the header 16 bytes long instead of 8.
 */
#include "ContentRecognition/QuickTime/AtomHeader.h"

#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataAccessError.h"
#include "Utils/DataView.h"

namespace ContentRecognition::QuickTime
{

// Goes from the highest byte down, so spaces may pad the end but not stand inside: "abc " passes,
// "ab c" fails at the 'c' behind the space. Four spaces pass too.
bool hasValidIdentifier(uint32_t identifier)
{
    bool space = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<uint8_t>(identifier >> shift);
        if (c == ' ') {
            space = true;
            continue;
        }
        const bool valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == 0xA9;
        if (space || !valid)
            return false;
    }
    return true;
}

std::string stringIdentifier(uint32_t identifier)
{
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>(identifier >> (24 - 8 * i));
    return text;
}

std::string Atom64::stringIdentifier() const { return QuickTime::stringIdentifier(ID); }

bool Atom64::hasValidIdentifier() const { return QuickTime::hasValidIdentifier(ID); }

void Atom64::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Size32", Size32);
    describer.field("ID", QuickTime::stringIdentifier(ID));
    if (Size32 == 1)
        describer.field("Size64", Size64);
}

void AtomFullBox32::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Size32", Size32);
    describer.field("ID", stringIdentifier(ID));
}

Atom64 readAtomHeader(Utils::DataView& view, uint64_t position)
{
    const uint8_t* bytes = view.getDataOrThrow(position, 8);
    Atom64 header;
    header.Size32 = Utils::fromBigEndian32(bytes);
    header.ID = Utils::fromBigEndian32(bytes + 4);
    if (header.Size32 == 1) {
        // Keeps position + 8 below, and the 16 bytes of the long header, from wrapping past the
        // 64-bit range.
        if (position > ~uint64_t(0) - 16)
            throw Utils::DataAccessError{position, 16};
        header.Size64 = Utils::fromBigEndian64(view.getDataOrThrow(position + 8, 8));
    }
    return header;
}

AtomFullBox32 readFullBox32(Utils::DataView& view, uint64_t position)
{
    const uint8_t* bytes = view.getDataOrThrow(position, 12);
    AtomFullBox32 header;
    header.Size32 = Utils::fromBigEndian32(bytes);
    header.ID = Utils::fromBigEndian32(bytes + 4);
    header.Version = bytes[8];
    header.Flags = (uint32_t(bytes[9]) << 16) | (uint32_t(bytes[10]) << 8) | bytes[11];
    return header;
}

bool isValidTopLevelAtom(const Atom64& header, uint64_t position, uint64_t end)
{
    // Testing position <= end first keeps the subtraction from wrapping, and comparing with the
    // rest avoids an overflowing sum: at position 100 with end 150, size 50 passes and 51 fails.
    return TopLevelAtomTypes.contains(header.ID) && header.hasValidSize() && position <= end &&
           header.size() <= end - position;
}

bool isValidTopLevelAtom(const Atom64& header, uint64_t end)
{
    return isValidTopLevelAtom(header, 0, end);
}

}  // namespace ContentRecognition::QuickTime
