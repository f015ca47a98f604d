/*
 * Checks the decoding of code page 437 bytes to UTF-8, both for plain byte runs and for the
 * 11-byte name field of a directory entry, where padding is dropped and a dot goes before an
 * extension.
 */
#include "FileSystems/CodePage437.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace FileSystems;

TEST(CodePage437, DecodesToUTF8)
{
    const uint8_t bytes[] = {'A', 'b', 0x80, 0x81, 0x9B, 0xE1, 0xE5, 0xFF};
    EXPECT_EQ(cp437ToUTF8(bytes, sizeof bytes), "Ab\u00C7\u00FC\u00A2\u00DF\u03C3\u00A0");
    EXPECT_EQ(cp437ToUTF8(bytes, 0), "");
}

TEST(CodePage437, ShortNames)
{
    struct Case
    {
        const char* FEntry;  // 11 name bytes
        const char* FName;
    };
    const Case cases[] = {
        {"README  TXT", "README.TXT"},
        {"DCIM       ", "DCIM"},
        {"A\x81" "B     C  ", "A\u00FC" "B.C"},
        {"\x05" "BC     DAT", "\u03C3" "BC.DAT"},  // 0x05 stands for 0xE5
        {"\xE5" "BC     DAT", "?BC.DAT"},          // deleted: first letter lost
        {"..         ", ".."},
        {"           ", ""},
    };
    for (const Case& c : cases) {
        uint8_t entry[32] = {};
        // Exactly 11 bytes are copied, so the literal's terminating zero stays out.
        std::memcpy(entry, c.FEntry, 11);
        EXPECT_EQ(shortNameToUTF8(entry), c.FName) << c.FEntry;
    }
}
