#pragma once
// Puts a FAT long name together from its directory entries (attribute 0x0F), which stand in
// front of the short entry they name, last part first. Each part carries 13 UTF-16 characters
// at offsets 1 (5), 14 (6) and 28 (2), ending early at a 0 character; the text is kept as
// UTF-16 until it is taken, so a character split over two parts survives.
//
// Rules (deleted parts keep their text but lose their ordinal, which the 0xE5 marker
// overwrote):
//   - a deleted part (first byte 0xE5) whose checksum (offset 13) differs from the stored one
//     starts the name afresh, and so does one that finds 255 characters (the longest name)
//     already gathered; its text is put in front of the name; ordinals are not checked;
//   - a part with bit 0x40 in its ordinal (the last part, stored first) starts a new name;
//   - any other part continues the name when its ordinal is one below the previous one and
//     its checksum matches, else the name is dropped along with the part;
//   - a part that is not the last while no name is under way is dropped.
// The assembled name is taken as it stands; it is not checked against the short name.

#include <cstdint>
#include <string>

namespace FileSystems
{

class LongNameAssembler
{
public:
    /// Feeds one 32-byte long-name entry.
    void feed(const uint8_t* entry);
    /// Forgets the name under way (after every entry that is not a long-name part).
    void clear();
    bool empty() const { return FName.empty(); }
    /// The name so far as UTF-8 (invalid UTF-16 units are dropped leniently).
    std::string name() const;

private:
    void prependCharacters(const uint8_t* entry);

    std::u16string FName;
    int32_t FChecksum = -1;  ///< -1: none stored
    uint32_t FExpected = 0;  ///< ordinal of the last part taken
};

}  // namespace FileSystems
