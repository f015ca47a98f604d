/*
 * Cross-checks the OEM reader and writer against a block made by a separate Python script. The
 * script writes the block to disk and prints its statistics as name=number lines. The test reads
 * the block into a tree, recounts the same statistics by walking it, and then writes the tree out
 * to compare the bytes. The counts catch a misread that a matching wrong write would hide.
 */
#include "OEM/OEMData.h"

#include "KxTest/TestEnv.h"
#include "OEMTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace
{

/// Counts what a tree holds, under the names the generator prints.
std::map<std::string, int64_t> summarise(const OEM::Group& root)
{
    std::map<std::string, int64_t> stats;
    // Each counter starts at zero so that a kind missing from the tree still has an entry; the
    // maps are compared whole, and an absent key would count as a difference.
    for (int kind = 0; kind < 8; ++kind)
        stats["kind" + std::to_string(kind)] = 0;
    stats["groups"] = stats["values"] = stats["blob_bytes"] = stats["int32_sum"] = stats["max_depth"] = 0;
    std::vector<std::pair<const OEM::Group*, int64_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        // Copied, not bound by reference: pop_back() destroys the element. The explicit stack also
        // keeps deep trees from using up the call stack.
        const auto [group, depth] = pending.back();
        pending.pop_back();
        ++stats["groups"];
        stats["max_depth"] = std::max(stats["max_depth"], depth);
        for (int32_t i = 0; i < group->valueCount(); ++i) {
            const OEM::TypedValue& value = group->valueAt(i).getValue();
            ++stats["values"];
            ++stats["kind" + std::to_string(value.kind())];
            stats["blob_bytes"] += value.blobSize();
            if (value.kind() == OEM::vkInt32)
                stats["int32_sum"] += value.asInt32();
        }
        for (int32_t i = 0; i < group->groupCount(); ++i)
            pending.emplace_back(&group->groupAt(i), depth + 1);
    }
    return stats;
}

TEST(OEMGeneratedBlock, ABlockFromTheIndependentGeneratorReadsAndWritesBackByteForByte)
{
    KX_REQUIRE_TOOL("python3");
    const std::filesystem::path block = KxTest::workDir() / "generated.oem";
    const KxTest::CommandResult result = KxTest::runCommand(
        "python3 " + KxTest::shellQuote((KxTest::testSourceDir() / "fixtures/make-oem-block.py").string()) + " " +
        KxTest::shellQuote(block.string()) + " --groups 150 --values 12 --depth 64 --blobs 2 --blob-kib 300");
    ASSERT_EQ(result.FExitCode, 0) << result.FOutput;

    std::map<std::string, int64_t> expected;
    std::istringstream lines(result.FOutput);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        ASSERT_NE(equals, std::string::npos) << line;
        expected[line.substr(0, equals)] = std::stoll(line.substr(equals + 1));
    }

    std::ifstream in(block, std::ios::binary);
    // The extra parentheses stop this line from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    OEMTest::ByteSource source(bytes);
    OEM::OEMData data;
    ASSERT_TRUE(data.read(source));
    EXPECT_EQ(summarise(data.root()), expected);

    OEMTest::ByteSink sink;
    ASSERT_TRUE(data.write(sink));
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message, not both byte
    // vectors.
    EXPECT_TRUE(sink.FBytes == bytes) << "the writer's bytes differ from the generator's";
    std::filesystem::remove(block);
}

}  // namespace
