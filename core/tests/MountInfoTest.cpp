/*
 * Feeds hand-written mount tables to parseMountInfo and compares the entries field by field, then
 * lets readMountInfo load the live table of the running process. The text cases need no real
 * mounts; the last one relies on Linux and its /proc. Together they fix which lines survive
 * parsing and what a failed read leaves in the caller's vector.
 */
#include "Platform/MountInfo.h"

#include <gtest/gtest.h>

#include "KxTest/TestEnv.h"

#include <fstream>

using Platform::MountEntry;
using Platform::parseMountInfo;

TEST(MountInfo, ParsesFieldsAroundOptionalTags)
{
    // Two optional fields before the separator, one with none.
    const char* text =
        "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n"
        "46 1 8:5 / /mnt/data rw,relatime - vfat /dev/sda5 rw\n";
    const std::vector<MountEntry> entries = parseMountInfo(text);
    // The assertion ends the test on a wrong count, because indexing a shorter vector below would
    // be undefined.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].FMountID, 36u);
    EXPECT_EQ(entries[0].FParentID, 35u);
    EXPECT_EQ(entries[0].FMajor, 98u);
    EXPECT_EQ(entries[0].FMinor, 0u);
    EXPECT_EQ(entries[0].FRoot, "/mnt1");
    EXPECT_EQ(entries[0].FMountPoint, "/mnt/parent");
    EXPECT_EQ(entries[0].FFileSystemType, "ext3");
    EXPECT_EQ(entries[0].FSource, "/dev/root");
    EXPECT_EQ(entries[1].FMajor, 8u);
    EXPECT_EQ(entries[1].FMinor, 5u);
    EXPECT_EQ(entries[1].FFileSystemType, "vfat");
}

TEST(MountInfo, UnescapesOctalSequences)
{
    // The doubled backslashes leave \040, \011 and \134 in the text. Octal 40 is 32, a blank; 11
    // is 9, a tab; 134 is 92, a backslash.
    const std::vector<MountEntry> entries = parseMountInfo(
        "50 1 8:33 / /media/user/My\\040Card\\011x\\134y rw - vfat /dev/sdc1 rw\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].FMountPoint, "/media/user/My Card\tx\\y");
    // A backslash that does not start three octal digits stays as written.
    EXPECT_EQ(parseMountInfo("1 1 8:1 / /a\\9b\\04 rw - vfat x rw\n")[0].FMountPoint, "/a\\9b\\04");
}

TEST(MountInfo, SkipsMalformedLinesAndKeepsTheRest)
{
    const char* text =
        "garbage\n"
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:x / /bad rw - ext4 /dev/sda2 rw\n"          // device number not numeric
        "3 1 8:2 / /nosep rw ext4 /dev/sda2 rw\n"          // no "-" separator
        "4 1 8:3 / /short rw -\n"                           // nothing after the separator
        "\n"
        "5 1 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw"; // last line without a line feed
    const std::vector<MountEntry> entries = parseMountInfo(text);
    // Of the seven lines, just those with mount IDs 1 and 5 are whole.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].FMountPoint, "/");
    EXPECT_EQ(entries[1].FMountPoint, "/boot/efi");
    EXPECT_EQ(entries[1].FMajor, 259u);
}

TEST(MountInfo, ReadsTheProcessTableAndReportsMissingFiles)
{
    std::vector<MountEntry> entries;
    ASSERT_EQ(Platform::readMountInfo("/proc/self/mountinfo", entries), ErrorCodes::resOK);
    bool root = false;
    for (const MountEntry& entry : entries)
        root = root || entry.FMountPoint == "/";
    EXPECT_TRUE(root);

    // One stale entry goes in first, so that the empty vector at the end proves that the failed
    // read cleared it.
    entries.assign(1, MountEntry());
    EXPECT_EQ(Platform::readMountInfo((KxTest::workDir() / "no-such-mountinfo").string(), entries),
              ErrorCodes::resNotFound);
    EXPECT_TRUE(entries.empty());
}
