// Long names put together from their parts: order, checksums, deleted parts, and characters
// outside the basic plane.

#include "FileSystems/LongNameAssembler.h"
#include "TinyFATVolume.h"

#include <gtest/gtest.h>

using namespace FileSystems;
using KxTinyFAT::deleted;
using KxTinyFAT::longNamePart;

// The first argument of longNamePart is the order byte: 0x40 marks the last part and the low bits
// give its number. Thus 0x43, 0x02, 0x01 is a three-part name met end first, and each further part
// goes in front of the text so far. The second argument is the checksum, which must stay the same
// through one name.
TEST(LongNameAssembler, AssemblesPartsByTheirRules)
{
    struct Case
    {
        const char* FWhat;
        std::vector<KxTinyFAT::Entry> FParts;
        std::string FName;
    };
    // In the surrogate case the low half 0xDE00 arrives before its high half 0xD83D. They give
    // U+1F600 only once the parts are joined, so converting each part to UTF-8 by itself would
    // break the character.
    const Case Cases[] = {
        {"one part", {longNamePart(0x41, 7, u"short.txt")}, "short.txt"},
        {"three parts, last first",
         {longNamePart(0x43, 7, u"ts.jpg"), longNamePart(0x02, 7, u"ame of 13 par"), longNamePart(0x01, 7, u"A very long n")},
         "A very long name of 13 parts.jpg"},
        {"a part out of order drops the name",
         {longNamePart(0x43, 7, u"c"), longNamePart(0x01, 7, u"a")}, ""},
        {"another checksum drops the name",
         {longNamePart(0x42, 7, u"b"), longNamePart(0x01, 8, u"a")}, ""},
        {"a part without a last part before it is dropped", {longNamePart(0x01, 7, u"a")}, ""},
        {"a new last part starts afresh",
         {longNamePart(0x42, 7, u"old"), longNamePart(0x41, 9, u"new")}, "new"},
        {"deleted parts keep their text in order",
         {deleted(longNamePart(0x42, 5, u"two")), deleted(longNamePart(0x01, 5, u"one "))}, "one two"},
        {"deleted parts keep only what follows the last checksum change",
         {deleted(longNamePart(0x42, 5, u"stale")), deleted(longNamePart(0x41, 6, u"fresh"))}, "fresh"},
        {"a surrogate pair split over two parts",
         {longNamePart(0x42, 1, u"\xDE00.jpg"), longNamePart(0x01, 1, u"Camera roll \xD83D")},
         "Camera roll \U0001F600.jpg"},
        {"full thirteen characters without terminator",
         {longNamePart(0x41, 3, u"ABCDEFGHIJKLM")}, "ABCDEFGHIJKLM"},
    };
    for (const Case& c : Cases) {
        LongNameAssembler assembler;
        for (const auto& part : c.FParts)
            assembler.feed(part.data());
        EXPECT_EQ(assembler.name(), c.FName) << c.FWhat;
    }
}

TEST(LongNameAssembler, DeletedPartsBeyondTheLongestNameStartAfresh)
{
    // A name has at most 20 parts; a directory of deleted parts under one checksum would
    // otherwise grow one name from all of them.
    LongNameAssembler assembler;
    // The first 20 parts fill a name of 260 characters and the 21st starts a new one, so parts 21
    // to 25 remain: 5 * 13 = 65 characters.
    for (int i = 0; i < 25; ++i)
        assembler.feed(deleted(longNamePart(0x41, 5, u"abcdefghijklm")).data());
    std::string expected;
    for (int i = 0; i < 5; ++i)
        expected += "abcdefghijklm";
    EXPECT_EQ(assembler.name(), expected);
}

TEST(LongNameAssembler, ClearForgetsTheName)
{
    LongNameAssembler assembler;
    assembler.feed(longNamePart(0x42, 7, u"b").data());
    EXPECT_FALSE(assembler.empty());
    assembler.clear();
    EXPECT_TRUE(assembler.empty());
    // Part 1 with checksum 7 is exactly what the 0x42 part was waiting for. Without the clear the
    // name would be "ab", so this shows that the expected order is forgotten along with the text.
    assembler.feed(longNamePart(0x01, 7, u"a").data());
    EXPECT_EQ(assembler.name(), "") << "a continuation after clear starts nothing";
}
