// A content type's file types, enabled switch and options.

#include "ContentTypeImpl.h"

#include "TestContentTypes.h"

#include <gtest/gtest.h>

namespace
{

using namespace ContentRecognition;
using namespace KxCarveTest;

// Builds content types from modified copies of one test definition and checks what they report.
// The first test covers the file type list and the plain limits. The second covers option lookup,
// replacement and reading into a fixed buffer. The last changes an option between two recognizer
// creations to see which value each one holds.
TEST(ContentType, FileTypesUpToTheFirstZero)
{
    ContentTypeDefinition full = testDefinitions()[rowSized];
    // Fills all 32 slots with ids 1 to 32, so no ftUnknown ends the list and the count has to stop
    // at the array's end.
    for (int i = 0; i < 32; ++i)
        full.FileTypeIds[i] = static_cast<FileInf::EFileType>(i + 1);
    ContentTypeDefinition none = full;
    // The other 31 ids stay set, yet the count must be 0 because the list ends at its first
    // ftUnknown.
    none.FileTypeIds[0] = FileInf::ftUnknown;

    const ContentTypeImpl all(&full, nullptr, 0);
    EXPECT_EQ(all.fileTypeIdCount(), 32u);
    EXPECT_EQ(all.fileTypeIdAt(31), 32);
    EXPECT_EQ(all.fileTypeIdAt(32), FileInf::ftUnknown);
    EXPECT_EQ(ContentTypeImpl(&none, nullptr, 0).fileTypeIdCount(), 0u);
    EXPECT_EQ(all.maxAllowedSize(), full.MaxAllowedSize);
    EXPECT_EQ(all.minAllowedSize(), full.MinAllowedSize);
    EXPECT_EQ(all.priority(), full.Priority);
}

TEST(ContentType, OptionsKeepTheirKeys)
{
    ContentTypeDefinition d = testDefinitions()[rowSized];
    d.DefaultOptions[0] = {"Mode", "0123456789"};
    d.DefaultOptions[2] = {"mode", "lower"};
    d.DefaultOptions[3] = {"Mode", "later"};  // a later entry of the same key wins
    ContentTypeImpl type(&d, nullptr, 0);

    EXPECT_TRUE(type.hasOption("Mode"));
    EXPECT_TRUE(type.hasOption("mode"));
    EXPECT_FALSE(type.hasOption("MODE"));
    EXPECT_EQ(type.options().size(), 2u);
    // Replaces "later", which won from entry 3, with the ten digits the buffer cases below expect.
    ASSERT_TRUE(type.setOption("Mode", "0123456789"));
    EXPECT_FALSE(type.setOption("Other", "x"));
    EXPECT_FALSE(type.hasOption("Other"));

    struct Case
    {
        uint32_t size;
        std::string expected;  ///< all size bytes of the buffer
    };
    // The last byte is kept for the terminator: size 4 holds "012" and a zero, size 11 just fits
    // all ten digits, and size 14 is zero-filled to its end.
    const Case cases[] = {
        {4, std::string("012\0", 4)},
        {10, std::string("012345678\0", 10)},
        {11, std::string("0123456789\0", 11)},
        {14, std::string("0123456789\0\0\0\0", 14)},
    };
    for (const Case& c : cases) {
        // The extra '#' after the buffer shows a write past size.
        std::string buffer(c.size + 1, '#');
        ASSERT_TRUE(type.getOption("Mode", buffer.data(), c.size)) << c.size;
        EXPECT_EQ(buffer, c.expected + "#") << c.size;
    }
    std::string untouched = "####";
    EXPECT_FALSE(type.getOption("Other", untouched.data(), 4));
    // With size 0 even an existing key fails, and nothing is written.
    EXPECT_FALSE(type.getOption("Mode", untouched.data(), 0));
    EXPECT_EQ(untouched, "####");
}

TEST(ContentType, RecognizersGetACopyOfTheOptions)
{
    ContentTypeDefinition d = testDefinitions()[rowSized];
    d.DefaultOptions[0] = {"Mode", "fast"};
    ContentTypeImpl type(&d, nullptr, 0);
    ContentTypeRegister types;
    types.add(&d, &createCommandRecognizer<rowSized>, "Sized");
    TestView view(std::vector<uint8_t>(512));
    const auto recognizer = types.createRecognizer(&type, 0, &view);
    // Set after the first recognizer exists, so that one keeps "fast" and only the next one
    // created gets "slow".
    type.setOption("Mode", "slow");
    EXPECT_EQ(recognizer->options(), (ContentType::OptionMap{{"Mode", "fast"}}));
    EXPECT_EQ(types.createRecognizer(&type, 0, &view)->options(),
              (ContentType::OptionMap{{"Mode", "slow"}}));
}

}  // namespace
