/*
 * Pins the byte layout of an OEM block and the limits of its reader and writer. Blocks are spelled
 * out as hex and quoted text or built as a Group tree, pass through ByteSource and ByteSink, and
 * are compared byte by byte or as trees. Numbers are stored high byte first. A group is ZVGB, its
 * name, a counted run of values, ZVGM, a counted run of child groups and ZVGE; the root group sits
 * between the opening and closing markers of the block.
 */
#include "OEM/OEMData.h"

#include "OEMTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using OEM::Group;
using OEM::OEMData;
using OEM::TypedValue;
using OEMTest::ByteSink;
using OEMTest::ByteSource;
using OEMTest::bytes;
using OEMTest::concat;

namespace
{

// The sizes add up as 7 for the opening marker, 4 + 2 + 2 for ZVGB, name length and value count, 4
// + 2 for ZVGM and group count, 4 for ZVGE and 7 for the closing marker, which makes 32.
const std::vector<uint8_t> kSmallestBlock =
    bytes("'ZVOEMB0' 'ZVGB' 0000 0000 'ZVGM' 0000 'ZVGE' 'ZVOEME0'");

/// A block whose unnamed root holds the given value records and no children.
std::vector<uint8_t> blockWithValues(uint16_t count, const std::vector<uint8_t>& records,
                                     const std::string& closing = "'ZVOEME0'")
{
    // The count is not worked out from the records, so the caller has to keep the two in step. It
    // is written high byte first: 258 becomes 01 02.
    const uint8_t countBytes[] = {uint8_t(count >> 8), uint8_t(count)};
    return concat({bytes("'ZVOEMB0' 'ZVGB' 0000"), {countBytes, countBytes + 2}, records,
                   bytes("'ZVGM' 0000 'ZVGE'"), bytes(closing)});
}

/// Groups named "g" nested levels deep below an unnamed root, as bytes.
std::vector<uint8_t> nestedBlock(int levels)
{
    std::vector<uint8_t> out = bytes("'ZVOEMB0' 'ZVGB' 0000 0000 'ZVGM'");
    // Each round writes the child count 1 of the group that is still open and then opens that
    // child up to its ZVGM. The innermost group gets the count 0 after the loop.
    for (int i = 0; i < levels; ++i)
        out = concat({out, bytes("0001 'ZVGB' 0001 'g' 0000 'ZVGM'")});
    out = concat({out, bytes("0000")});
    // Runs once more than there are levels because the root has to be closed as well: 2 levels
    // need 3 end markers.
    for (int i = 0; i <= levels; ++i)
        out = concat({out, bytes("'ZVGE'")});
    return concat({out, bytes("'ZVOEME0'")});
}

bool readBlock(OEMData& data, const std::vector<uint8_t>& block)
{
    ByteSource source(block);
    return data.read(source);
}

// A failed write is reported but does not end the test, so the bytes returned may then be
// incomplete.
std::vector<uint8_t> written(const OEMData& data)
{
    ByteSink sink;
    EXPECT_TRUE(data.write(sink));
    return sink.FBytes;
}

TEST(OEMBlock, TheSmallestBlockIs32BytesAndReadsBackTheSame)
{
    ASSERT_EQ(kSmallestBlock.size(), 32u);
    OEMData data;
    ASSERT_TRUE(readBlock(data, kSmallestBlock));
    EXPECT_EQ(data.root().groupCount(), 0);
    EXPECT_EQ(data.root().valueCount(), 0);
    EXPECT_EQ(written(data), kSmallestBlock);
    EXPECT_EQ(written(OEMData()), kSmallestBlock);
}

TEST(OEMBlock, TheClosingBytesMustBeThereButTheirContentIsNotChecked)
{
    OEMData data;
    // Seven zero bytes pass as the closing marker, while none at all or only six fail: the reader
    // needs the length, not the content.
    EXPECT_TRUE(readBlock(data, blockWithValues(0, {}, "00 00 00 00 00 00 00")));
    EXPECT_FALSE(readBlock(data, blockWithValues(0, {}, "")));
    EXPECT_FALSE(readBlock(data, blockWithValues(0, {}, "'ZVOEME'")));
    // Bytes after the closing marker are never read.
    std::vector<uint8_t> trailing = concat({kSmallestBlock, bytes("'more'")});
    ByteSource source(trailing);
    EXPECT_TRUE(data.read(source));
    // The position stays at 32, the size of the block, so whatever follows in the same stream is
    // left for the caller.
    EXPECT_EQ(source.FPosition, 32u);
}

TEST(OEMBlock, ValueRecordsOfEveryKindHaveTheirByteLayout)
{
    struct Case
    {
        const char* FRecord;
        std::function<bool(const OEM::Value&)> FCheck;
    };
    // A record is VB, a kind byte, the name with its length, the payload and VE. FFFFFFF9 is -7 in
    // two's complement, 3F000000 is the float 0.5 and C004000000000000 the double -2.5. A list
    // holds its item count, each item with a length, and the selection, where FFFF means -1. In
    // the last case the name ends at the first bar and the rest, with its second bar, is the type.
    const Case cases[] = {
        {"'VB' 00 0001 'f' 01 'VE'", [](const OEM::Value& v) { return v.getValue().asBool(); }},
        {"'VB' 01 0001 'i' FFFFFFF9 'VE'", [](const OEM::Value& v) { return v.getValue().asInt32() == -7; }},
        {"'VB' 02 0001 'l' 0000000100000002 'VE'",
         [](const OEM::Value& v) { return v.getValue().asInt64() == 0x100000002ll; }},
        {"'VB' 03 0001 'r' 3F000000 'VE'", [](const OEM::Value& v) { return v.getValue().asFloat() == 0.5f; }},
        {"'VB' 04 0001 'd' C004000000000000 'VE'",
         [](const OEM::Value& v) { return v.getValue().asDouble() == -2.5; }},
        {"'VB' 05 0001 's' 0003 'abc' 'VE'", [](const OEM::Value& v) { return v.getValue().asString() == "abc"; }},
        {"'VB' 05 0001 's' 0000 'VE'", [](const OEM::Value& v) { return v.getValue().asString().empty(); }},
        // The list example: a one-byte item, a two-byte item, selection 1.
        {"'VB' 06 0001 'L' 0002 0001 'a' 0002 'bc' 0001 'VE'",
         [](const OEM::Value& v) {
             const TypedValue& t = v.getValue();
             return t.listCount() == 2 && t.listItem(0) == "a" && t.listItem(1) == "bc" && t.selectedIndex() == 1;
         }},
        {"'VB' 06 0001 'L' 0001 0001 'a' FFFF 'VE'",
         [](const OEM::Value& v) { return v.getValue().listCount() == 1 && v.getValue().selectedIndex() == -1; }},
        {"'VB' 07 0001 'b' 00000003 010203 'VE'",
         [](const OEM::Value& v) { return v.getValue().blobSize() == 3 && v.getValue().blobData()[2] == 3; }},
        {"'VB' 07 0001 'b' 00000000 'VE'",
         [](const OEM::Value& v) { return v.getValue().blobSize() == 0 && v.getValue().blobData() == nullptr; }},
        {"'VB' 01 000A 'Width|px|x' 00000010 'VE'",
         [](const OEM::Value& v) { return v.getName() == "Width" && v.getType() == "px|x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FRecord);
        const std::vector<uint8_t> block = blockWithValues(1, bytes(c.FRecord));
        OEMData data;
        ASSERT_TRUE(readBlock(data, block));
        ASSERT_EQ(data.root().valueCount(), 1);
        EXPECT_TRUE(c.FCheck(data.root().valueAt(0)));
        // Writing the tree again must give the same bytes, which catches a value that reads
        // correctly but is stored in another form.
        EXPECT_EQ(written(data), block) << "written back differently";
    }
}

TEST(OEMBlock, MalformedRecordsFailTheWholeBlockAndLeaveAnEmptyRoot)
{
    // In the last record the length 5 takes in abc and the VE behind it. The next two bytes are
    // then the ZV of ZVGM, where VE has to be, so the record fails.
    const char* const records[] = {
        "'VB' 00 0001 'f' 02 'VE'",           // flag byte 2
        "'VB' 08 0001 'x' 'VE'",              // kind above 7
        "'VB' 01 0001 'i' 00000001 'VX'",     // no "VE"
        "'VX' 01 0001 'i' 00000001 'VE'",     // no "VB"
        "'VB' 05 0001 's' 0005 'abc' 'VE'",   // the text runs into the next fields
    };
    for (const char* record : records) {
        SCOPED_TRACE(record);
        OEMData data;
        // A good block is read first, so the empty root after the failure shows that the old tree
        // was dropped.
        ASSERT_TRUE(readBlock(data, blockWithValues(1, bytes("'VB' 01 0001 'k' 00000001 'VE'"))));
        ASSERT_EQ(data.root().valueCount(), 1);
        // The broken record comes second, behind a good one, so the test also shows that values
        // read before the error are not kept.
        EXPECT_FALSE(readBlock(data, blockWithValues(2, concat({bytes("'VB' 00 0001 'a' 01 'VE'"), bytes(record)}))));
        EXPECT_EQ(data.root().valueCount(), 0) << "the earlier tree is gone";
    }
    // Each block has one wrong letter in a different marker: the opening one, ZVGB, ZVGM and ZVGE.
    // The closing marker is not among them because its content is not checked.
    const char* const blocks[] = {
        "'ZVOEMB1' 'ZVGB' 0000 0000 'ZVGM' 0000 'ZVGE' 'ZVOEME0'",
        "'ZVOEMB0' 'ZVGX' 0000 0000 'ZVGM' 0000 'ZVGE' 'ZVOEME0'",
        "'ZVOEMB0' 'ZVGB' 0000 0000 'ZVGX' 0000 'ZVGE' 'ZVOEME0'",
        "'ZVOEMB0' 'ZVGB' 0000 0000 'ZVGM' 0000 'ZVGX' 'ZVOEME0'",
    };
    for (const char* block : blocks) {
        OEMData data;
        EXPECT_FALSE(readBlock(data, bytes(block))) << block;
    }
}

TEST(OEMBlock, NamesEndAtAZeroByteAndEmptyNamesAreSkippedWithTheirContent)
{
    // The counts in the block include the entries that get skipped: of 3 values and 2 groups, one
    // each remains. A skipped entry must still be read to its end, or the next one would start at
    // the wrong byte. A name that begins with a zero byte counts as empty, like one of length 0.
    const std::vector<uint8_t> block = bytes(
        "'ZVOEMB0' 'ZVGB' 0000 0003"
        "  'VB' 05 0000 0002 'xx' 'VE'"           // no name: skipped with its payload
        "  'VB' 01 0003 'k' 00 'z' 00000005 'VE'"  // the name ends at the zero byte
        "  'VB' 05 0002 00 'q' 0003 'a' 00 'b' 'VE'"
        "'ZVGM' 0002"
        "  'ZVGB' 0000 0000 'ZVGM' 0001 'ZVGB' 0001 'n' 0000 'ZVGM' 0000 'ZVGE' 'ZVGE'"  // dropped whole
        "  'ZVGB' 0004 'G|T' 00 0000 'ZVGM' 0000 'ZVGE'"
        "'ZVGE' 'ZVOEME0'");
    OEMData data;
    ASSERT_TRUE(readBlock(data, block));
    const Group& root = data.root();
    ASSERT_EQ(root.valueCount(), 1);
    EXPECT_EQ(root.valueAt(0).getName(), "k");
    EXPECT_EQ(root.valueAt(0).getValue().asInt32(), 5);
    ASSERT_EQ(root.groupCount(), 1);
    // The zero byte is cut off before the name is split at the bar, so the type is T without a
    // trailing zero.
    EXPECT_EQ(root.groupAt(0).getName(), "G");
    EXPECT_EQ(root.groupAt(0).getType(), "T");
    EXPECT_EQ(root.groupAt(0).parent().getName(), "");
}

TEST(OEMBlock, TextsEndAtTheirFirstZeroByte)
{
    OEMData data;
    // The first item claims 3 bytes and all of them are consumed, though its text ends after the
    // a. Stopping at the zero byte would shift the second item and the selection.
    ASSERT_TRUE(readBlock(data, blockWithValues(1, bytes("'VB' 06 0001 'L' 0002 0003 'a' 00 'b' 0000 0000 'VE'"))));
    const TypedValue& list = data.root().valueAt(0).getValue();
    EXPECT_EQ(list.listItem(0), "a");
    EXPECT_EQ(list.listItem(1), "");
    EXPECT_EQ(list.selectedIndex(), 0);
}

TEST(OEMBlock, EveryCutShortBlockFails)
{
    OEMData source;
    Group& root = source.root();
    Group* child = root.addGroup("Child", "t");
    child->addValue("List", "", TypedValue(std::vector<std::string>{"a", "bc"}, 1));
    const uint8_t blob[] = {1, 2, 3, 4};
    child->addValue("Blob", "", TypedValue(blob, 4));
    root.addValue("Flag", "", TypedValue(true));
    root.addValue("Double", "", TypedValue(0.1));
    // The tree mixes groups, a list, a blob and plain values, so the cuts below fall into many
    // kinds of field.
    const std::vector<uint8_t> block = written(source);
    // Tries each length from 0 to one byte short of the whole block. The full length is left out,
    // as that one reads well.
    for (size_t length = 0; length < block.size(); ++length) {
        OEMData data;
        EXPECT_FALSE(readBlock(data, std::vector<uint8_t>(block.begin(), block.begin() + static_cast<ptrdiff_t>(length))))
            << "cut at " << length;
    }
}

TEST(OEMBlock, AHugeBlobLengthInATinyBlockFailsWithoutAskingForMoreThanAPiece)
{
    // The record claims 4294967295 bytes but only a few follow. Reading in pieces of at most 1 MiB
    // means the block runs out long before the claimed size is asked for.
    ByteSource source(blockWithValues(1, bytes("'VB' 07 0001 'b' FFFFFFFF 010203 'VE'")));
    OEMData data;
    EXPECT_FALSE(data.read(source));
    EXPECT_LE(source.FLargestRequest, 1u << 20);
}

TEST(OEMBlock, BlobsLargerThanOnePieceArriveWhole)
{
    // Two full pieces of 1048576 bytes and a rest of 17, so the reader has to join whole pieces
    // and a short last one.
    std::vector<uint8_t> big((1u << 20) * 2 + 17);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    OEMData source;
    source.root().addValue("Big", "", TypedValue(big.data(), static_cast<uint32_t>(big.size())));
    OEMData data;
    ByteSource stream(written(source));
    ASSERT_TRUE(data.read(stream));
    EXPECT_TRUE(OEMTest::sameTree(source.root(), data.root()));
}

TEST(OEMBlock, NestingIsCappedAt64LevelsBelowTheRoot)
{
    OEMData data;
    EXPECT_TRUE(readBlock(data, nestedBlock(Group::kMaxDepth)));
    std::string path = "g";
    // The path starts with one name and the loop adds kMaxDepth - 1 more, so it leads to the
    // deepest group allowed. One further step must find nothing.
    for (int i = 1; i < Group::kMaxDepth; ++i)
        path += "/g";
    EXPECT_TRUE(data.root().hasGroup(path));
    EXPECT_FALSE(data.root().hasGroup(path + "/g"));
    EXPECT_FALSE(readBlock(data, nestedBlock(Group::kMaxDepth + 1)));

    // The writer refuses what the reader would refuse.
    OEMData deep;
    Group* group = &deep.root();
    for (int i = 0; i < Group::kMaxDepth; ++i)
        group = group->addGroup("g", "");
    EXPECT_EQ(written(deep), nestedBlock(Group::kMaxDepth));
    // addGroup itself accepts a level too many; it is the write that refuses it.
    group->addGroup("g", "");
    ByteSink sink;
    EXPECT_FALSE(deep.write(sink));
}

TEST(OEMBlock, WritersRefuseWhatA16BitFieldCannotHold)
{
    // 65535 is the largest number that 16 bits can hold, while 65536 would wrap to 0 and make the
    // block unreadable or wrong.
    const std::string longText(65536, 'x');
    const std::string fullText(65535, 'x');
    struct Case
    {
        const char* FWhat;
        std::function<void(Group&)> FBuild;
        bool FWritable;
    };
    // Name and type share one length field together with the bar between them, so 65535 characters
    // fit while the type is empty, but a type of one letter makes it 65537. The same limit holds
    // for texts, list items and the counts of items, values and groups.
    const Case cases[] = {
        {"name of 65535", [&](Group& g) { g.addValue(fullText, "", TypedValue(true)); }, true},
        {"name of 65536", [&](Group& g) { g.addValue(longText, "", TypedValue(true)); }, false},
        {"name and type above 65535", [&](Group& g) { g.addGroup(fullText, "t"); }, false},
        {"text of 65536", [&](Group& g) { g.addValue("t", "", TypedValue(longText)); }, false},
        {"list item of 65536", [&](Group& g) { g.addValue("l", "", TypedValue(std::vector<std::string>{longText}, 0)); }, false},
        {"65536 list items", [&](Group& g) { g.addValue("l", "", TypedValue(std::vector<std::string>(65536), 0)); }, false},
        {"65535 values", [&](Group& g) { for (int i = 0; i < 65535; ++i) g.addValue("v", "", TypedValue(true)); }, true},
        {"65536 values", [&](Group& g) { for (int i = 0; i < 65536; ++i) g.addValue("v", "", TypedValue(true)); }, false},
        {"65536 groups", [&](Group& g) { for (int i = 0; i < 65536; ++i) g.addGroup("g", ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        OEMData data;
        c.FBuild(data.root());
        ByteSink sink;
        ASSERT_EQ(data.write(sink), c.FWritable);
        // The cases at the very limit are also read back, which would show a length or count that
        // was written wrongly.
        if (c.FWritable) {
            OEMData back;
            ByteSource source(sink.FBytes);
            ASSERT_TRUE(back.read(source));
            EXPECT_TRUE(OEMTest::sameTree(data.root(), back.root()));
        }
    }
}

TEST(OEMBlock, AWriteThatFallsShortEndsWritingWithFalse)
{
    OEMData data;
    data.root().addValue("Text", "", TypedValue("some text"));
    const size_t full = written(data).size();
    // The limits cut at the start, right after the 7 bytes of the opening marker, between the
    // length and the letters of the value's name (7 + 8 + 5 = 20), and one byte before the end.
    for (size_t limit : {size_t(0), size_t(7), size_t(20), full - 1}) {
        ByteSink sink;
        sink.FLimit = limit;
        EXPECT_FALSE(data.write(sink)) << limit;
    }
}

TEST(OEMBlock, ReadingIntoAGroupThatHoldsSomethingIsRefusedWithoutReading)
{
    Group group;
    group.addValue("v", "", TypedValue(true));
    ByteSource source(bytes("'ZVGB' 0000 0000 'ZVGM' 0000 'ZVGE'"));
    // read needs an empty group. The position 0 shows that the refusal comes before any byte is
    // taken, so the source can still be read into another group.
    EXPECT_FALSE(group.read(source));
    EXPECT_EQ(source.FPosition, 0u);
    // readGroup takes a bare group without the markers of a block. If the group is cut short, as
    // in the last source, the caller gets a null pointer and no partly filled group.
    ByteSource again(bytes("'ZVGB' 0001 'x' 0000 'ZVGM' 0000 'ZVGE'"));
    std::unique_ptr<Group> read = Group::readGroup(again);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getName(), "x");
    ByteSource broken(bytes("'ZVGB' 0001 'x' 0000 'ZVGM' 0000 'ZVG'"));
    EXPECT_EQ(Group::readGroup(broken), nullptr);
}

TEST(OEMBlock, ATreeOfEveryKindRoundTrips)
{
    OEMData source;
    Group& root = source.root();
    Group* settings = root.addGroup("Settings", "");
    settings->addValue("Flag", "", TypedValue(true));
    settings->addValue("Off", "", TypedValue(false));
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int, so the minus sign would be applied to a wider type.
    settings->addValue("Int", "px", TypedValue(int32_t(-2147483647 - 1)));
    settings->addValue("Long", "", TypedValue(int64_t(-1)));
    settings->addValue("Float", "", TypedValue(-0.0f));
    settings->addValue("Double", "", TypedValue(1.0 / 3.0));
    settings->addValue("Text", "", TypedValue("caf\xC3\xA9 | \"quoted\""));
    settings->addValue("List", "choice", TypedValue(std::vector<std::string>{"", "one", "two"}, 2));
    settings->addValue("NoSelection", "", TypedValue(std::vector<std::string>{"x"}, -1));
    settings->addValue("Empty", "", TypedValue(nullptr, 0));
    std::vector<uint8_t> image(300 * 1024);
    // Mixing in the higher bits makes each run of 256 bytes differ from the one before, so a piece
    // that is lost or repeated does not go unnoticed.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i ^ (i >> 8));
    root.addGroup("UI", "skin")->addGroup("Graphics", "")->addValue(
        "Logo", "png", TypedValue(image.data(), static_cast<uint32_t>(image.size())));
    // This chain goes down to the deepest level allowed, with a value at its bottom and a type on
    // every second group.
    Group* deep = &root;
    for (int i = 0; i < Group::kMaxDepth; ++i)
        deep = deep->addGroup("Level" + std::to_string(i), i % 2 ? "odd" : "");
    deep->addValue("Bottom", "", TypedValue(int32_t(64)));

    const std::vector<uint8_t> block = written(source);
    OEMData data;
    ByteSource stream(block);
    ASSERT_TRUE(data.read(stream));
    EXPECT_TRUE(OEMTest::sameTree(source.root(), data.root()));
    // Comparing the bytes as well catches what an equality test on values can miss, such as the
    // sign of -0.0f, which compares equal to 0.
    EXPECT_EQ(written(data), block);
}

}  // namespace
