/*
 * Sorts a 32-byte FAT directory entry into a kind by testing its fields for values a real entry
 * can hold. classify() looks at the attributes early, because they decide how the other bytes are
 * read, and then calls longNameValid(), or timesValid() and nameValid(). The parse mode sets how
 * strict this is: a sweep limits the year and refuses OEM letters unless FOEMNames allows them,
 * while a known directory has neither limit.
 */
#include "FileSystems/FATDirectoryEntryClassifier.h"

#include "Utils/ByteOrder.h"

#include <algorithm>

namespace FileSystems
{

namespace
{

enum class ECharClass
{
    Name,   ///< letters, digits and the punctuation short names allow (long-name-only ones too)
    Space,  ///< fills a name to its length
    Other,  ///< lower-case letters, " * . / : < > ? \ |, control bytes, 0x7F, OEM bytes
};

ECharClass charClass(uint8_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return ECharClass::Name;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '^': case '_': case '{': case '}': case '~': case '@': case '`':
    // Allowed only in long names, but they pass here as name characters do.
    case '+': case ',': case ';': case '=': case '[': case ']':
        return ECharClass::Name;
    case ' ':
        return ECharClass::Space;
    default:
        return ECharClass::Other;
    }
}

/// The long-name characters' byte offsets inside the entry.
constexpr uint8_t LongNameOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

}  // namespace

// The number is stored in halves: 0x0001 at byte 20 and 0x0002 at byte 26 give cluster 65538.
uint32_t FATDirectoryEntryClassifier::firstCluster(const uint8_t* entry)
{
    return (uint32_t(Utils::fromLittleEndian16(entry + 20)) << 16) |
           Utils::fromLittleEndian16(entry + 26);
}

uint32_t FATDirectoryEntryClassifier::fileSize(const uint8_t* entry)
{
    return Utils::fromLittleEndian32(entry + 28);
}

// A name shorter than 13 characters is closed by one 0x0000 and padded with 0xFFFF: "ab" is
// followed by the zero and ten fillers. A name that fills the entry has neither.
bool FATDirectoryEntryClassifier::longNameValid(const uint8_t* entry) const
{
    bool ended = false;
    for (uint8_t offset : LongNameOffsets) {
        const uint16_t c = Utils::fromLittleEndian16(entry + offset);
        if (ended) {
            if (c != 0xFFFF)
                return false;
        } else if (c == 0x0000) {
            ended = true;
        } else if (c == 0xFFFF || c == 0xFFFE || c == 0xFEFF) {
            return false;
        }
    }
    return true;
}

// February is allowed 29 days in any year. 0x5A21 splits into year 45, month 1, day 1 and reads as
// 1 January 2025.
bool FATDirectoryEntryClassifier::dateValid(uint16_t date) const
{
    static constexpr uint8_t DaysInMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const uint32_t day = date & 0x1F;
    const uint32_t month = (date >> 5) & 0x0F;
    const uint32_t year = 1980 + (date >> 9);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth[month])
        return false;
    return FMode != EFATDirParseMode::Sweep || year <= SweepMaxYear;
}

bool FATDirectoryEntryClassifier::timesValid(const uint8_t* entry) const
{
    auto timeValid = [](uint16_t time) {
        return (time & 0x1F) <= 29 && ((time >> 5) & 0x3F) <= 59 && (time >> 11) <= 23;
    };
    auto stampValid = [&](uint32_t timeOffset, uint32_t dateOffset) {
        const uint16_t time = Utils::fromLittleEndian16(entry + timeOffset);
        const uint16_t date = Utils::fromLittleEndian16(entry + dateOffset);
        // An unset stamp is zero in both halves; a time beside a zero date fails, as month 0 is
        // invalid.
        return (time == 0 && date == 0) || (timeValid(time) && dateValid(date));
    };
    if (entry[13] > 199)
        return false;
    if (!stampValid(14, 16) || !stampValid(22, 24))
        return false;
    const uint16_t accessDate = Utils::fromLittleEndian16(entry + 18);
    return accessDate == 0 || dateValid(accessDate);
}

bool FATDirectoryEntryClassifier::nameValid(const uint8_t* entry, bool label, bool directory) const
{
    const bool oemAllowed = FMode == EFATDirParseMode::KnownDirectory || FOEMNames;
    auto isName = [&](uint8_t c) { return charClass(c) == ECharClass::Name || (oemAllowed && c >= 0x80); };

    // nameEnd marks the first space in a short name, after which only spaces may follow. In a
    // label it stays 8, so spaces between words pass.
    uint32_t nameEnd = 8;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t c = entry[i];
        if (c == 0x05 || c == 0xE5) {
            // The deleted marker (0xE5) and its stand-in for a leading 0xE5 (0x05). Elsewhere
            // 0xE5 is an OEM letter, which only a known directory accepts.
            if (i == 0 && !label)
                continue;
            if (c == 0xE5 && oemAllowed && i > 0 && i <= nameEnd)
                continue;
            return false;
        }
        if (c < 0x05 || (c > 0xE5 && !oemAllowed))
            return false;
        if (c == ' ') {
            if (i == 0)
                return false;
            if (!label && nameEnd == 8)
                nameEnd = i;
            continue;
        }
        if (isName(c)) {
            if (i > nameEnd)
                return false;
            continue;
        }
        if (c == '.' && i == 0 && directory && !label) {
            // For ".." dots is 2: entry[2] is tested here, the loop resumes at 3, and any name
            // character from there on fails against nameEnd.
            const uint32_t dots = entry[1] == '.' ? 2 : 1;
            if (entry[dots] != ' ' || entry[8] != ' ' || entry[9] != ' ' || entry[10] != ' ')
                return false;
            nameEnd = dots;
            i = dots;  // the loop goes on after the space that follows the dots
            continue;
        }
        return false;
    }

    // In the extension a space may be followed only by spaces: "TX " passes, "T X" does not.
    bool space = false;
    for (uint32_t i = 8; i < 11; ++i) {
        const uint8_t c = entry[i];
        if (c == ' ')
            space = true;
        else if (!isName(c) || space)
            return false;
    }
    return true;
}

EFATDirEntryKind FATDirectoryEntryClassifier::classify(const uint8_t* entry) const
{
    bool dotClusterIsZero = false;
    return classify(entry, dotClusterIsZero);
}

EFATDirEntryKind FATDirectoryEntryClassifier::classify(const uint8_t* entry,
                                                       bool& dotClusterIsZero) const
{
    if (entry[0] == 0 && std::all_of(entry, entry + EntryBytes, [](uint8_t b) { return b == 0; }))
        return dekEmpty;
    const uint8_t attributes = entry[11];
    // Long-name entries keep characters where short ones keep dates and size, and 0x0F also
    // contains the label bit 0x08, so this test must come before the others.
    if (attributes == 0x0F)
        return longNameValid(entry) ? dekLongName : dekInvalid;
    if (attributes & 0xC0)
        return dekInvalid;
    const bool reservedOk = (entry[12] & ~0x18) == 0;
    if (attributes & 0x08) {
        return reservedOk && timesValid(entry) && nameValid(entry, true, false) ? dekVolumeLabel
                                                                                : dekInvalid;
    }
    const bool directory = attributes & 0x10;
    if (!reservedOk || !timesValid(entry) || !nameValid(entry, false, directory))
        return dekInvalid;
    // A live directory must have size 0; a deleted one is not refused for its size.
    if (directory && fileSize(entry) != 0 && entry[0] != 0xE5)
        return dekInvalid;
    if (!directory)
        return dekFile;
    // nameValid() lets a leading dot through only for "." and "..", so entry[1] tells them apart.
    if (entry[0] != '.')
        return dekDirectory;
    if (entry[1] == '.')
        return dekDotDot;
    // Set for "." alone; for the other kinds the caller's value stays as it was.
    dotClusterIsZero = firstCluster(entry) == 0;
    return dekDot;
}

}  // namespace FileSystems
