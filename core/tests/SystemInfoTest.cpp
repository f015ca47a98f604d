/*
 * Checks how a kernel release string packs into a 64-bit version, how one value is picked out of
 * os-release text, and what the running process reports about itself. The first two tests feed in
 * literal text; the last asks the live system and passes its release string back through the
 * version parser.
 */
#include "Platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(SystemInfo, VersionFromKernelRelease)
{
    struct Case
    {
        const char* FRelease;
        // Four 16-bit fields, the first number on top: 6.1.0-18 gives 6, 1, 0 and 18 (0x12). A
        // missing fourth number leaves 0.
        uint64_t FVersion;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", 0x0006000100000012ull},
        {"5.15.0", 0x0005000F00000000ull},
        {"6.8.0-rc1+", 0x0006000800000001ull},
        {"4.19.0-99999-x", 0x000400130000FFFFull},  // a number above 16 bits is cut
        {"", 0},
        {"unknown", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::versionFromRelease(c.FRelease), c.FVersion) << c.FRelease;
}

TEST(SystemInfo, OsReleaseValues)
{
    const std::string content = "NAME=\"Debian GNU/Linux\"\n"
                                "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                "ID=debian\n"
                                "QUOTED='it\\'s'\n"
                                "PRETTY_NAME_X=wrong\n";
    EXPECT_EQ(Platform::osReleaseValue(content, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(Platform::osReleaseValue(content, "ID"), "debian");
    EXPECT_EQ(Platform::osReleaseValue(content, "QUOTED"), "it's");
    EXPECT_EQ(Platform::osReleaseValue(content, "VERSION"), "");
    // The key must match whole: NAM is a prefix of NAME and still finds nothing.
    EXPECT_EQ(Platform::osReleaseValue(content, "NAM"), "");
}

TEST(SystemInfo, ThisProgramAndThisMachine)
{
    std::string path;
    ASSERT_EQ(Platform::executablePath(path), 0);
    EXPECT_EQ(std::filesystem::path(path).filename(), "core_tests");
    Platform::KernelInfo info;
    ASSERT_EQ(Platform::kernelInfo(info), 0);
    EXPECT_EQ(info.FSystem, "Linux");
    EXPECT_NE(Platform::versionFromRelease(info.FRelease), 0u);
}
