// The record of one found file system: kind names, a fresh record, and its text form by kind.

#include "FileSystems/FileSystemInfo.h"
#include "Log/ObjectDescriber.h"
#include "QM/FileSystemName.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace FileSystems;

// Fills file system records by hand, with no device behind them, and compares their text with
// exact strings. The kind decides which fields follow SR in that text: FAT16 adds the tables and
// the fixed root directory, exFAT the tables and the root cluster, NTFS nothing. Fields outside
// the kind are set on purpose in places, to show that they stay out. The tests share no state, so
// their order does not matter.
TEST(FileSystemName, NamesEveryKindAndFallsBackForOthers)
{
    // Kind 0 has a name of its own, "Unknown"; the bracketed form marks numbers past the last
    // kind, from 6 up to the largest uint32_t.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "Unknown"}, {1, "FAT12"}, {2, "FAT16"},      {3, "FAT32"},
        {4, "ExFAT"},   {5, "NTFS"},  {6, "<Unknown>"}, {0xFFFFFFFF, "<Unknown>"}};
    for (const auto& [kind, name] : cases)
        EXPECT_STREQ(QM::getFileSystemName(kind), name) << kind;
}

TEST(FileSystemInfo, FreshRecordIsAllZero)
{
    const FileSystemInfo info;
    EXPECT_EQ(info.FileSystem, fsUnknown);
    EXPECT_EQ(info.FirstSector, 0u);
    EXPECT_EQ(info.EndSector, 0u);
    EXPECT_EQ(info.Score, 0.0f);
    EXPECT_EQ(info.BlockSize, 0u);
    EXPECT_TRUE(info.SR.isEmpty());
    EXPECT_EQ(info.toString(),
              "Unknown Sectors [0 - 0] Score 0.000 RelativeDataSector 0 BlockSize 0 BlockCount 0 "
              "SR ExtentSet[]");
}

TEST(FileSystemInfo, TextFormOfFAT16ShowsTheFixedRootDirectory)
{
    FileSystemInfo info;
    info.FileSystem = fsFAT16;
    info.FirstSector = 63;
    info.EndSector = 40960;
    info.Score = 0.8f;
    info.RelativeDataSector = 433;
    info.BlockSize = 2048;
    info.BlockCount = 10000;
    info.SR.add(433, 437);
    info.NumberOfFATs = 2;
    info.LengthOfFAT = 204800;
    info.OffsetOfFirstFAT = 512;
    // The layout adds up: 512 + 204800 = 205312, so LengthOfFAT spans both FATs together. The root
    // directory ends at 205312 + 16384 = 221696, which is sector 433 of 512 bytes, the
    // RelativeDataSector above.
    info.OffsetOfRootDirectory = 205312;
    info.LengthOfRootDirectory = 16384;
    info.RootDirectoryCluster = 99;  // not part of a FAT16 record's text
    EXPECT_EQ(info.toString(),
              "FAT16 Sectors [63 - 40960] Score 0.800 RelativeDataSector 433 BlockSize 2048 "
              "BlockCount 10000 SR ExtentSet[[433,437>(4)] NumberOfFATs 2 LengthOfFAT 204800 "
              "OffsetOfFirstFAT 512 OffsetOfRootDirectory 205312 LengthOfRootDirectory 16384");
}

TEST(FileSystemInfo, TextFormOfExFATShowsTheRootClusterOnly)
{
    FileSystemInfo info;
    info.FileSystem = fsExFAT;
    info.FirstSector = 2048;
    info.EndSector = 133120;
    info.Score = 1.0f;
    info.RelativeDataSector = 4096;
    info.BlockSize = 32768;
    // 1984 blocks of 64 sectors after 4096 make 131072 sectors, exactly EndSector - FirstSector,
    // so EndSector is exclusive.
    info.BlockCount = 1984;
    info.NumberOfFATs = 1;
    info.LengthOfFAT = 8192;
    info.OffsetOfFirstFAT = 1048576;
    info.OffsetOfRootDirectory = 777;  // not part of an exFAT record's text
    info.RootDirectoryCluster = 5;
    EXPECT_EQ(info.toString(),
              "ExFAT Sectors [2048 - 133120] Score 1.000 RelativeDataSector 4096 BlockSize 32768 "
              "BlockCount 1984 SR ExtentSet[] NumberOfFATs 1 LengthOfFAT 8192 OffsetOfFirstFAT "
              "1048576 RootDirectoryCluster 5");
}

TEST(FileSystemInfo, NTFSAndUnknownKindsEndAfterSR)
{
    FileSystemInfo info;
    info.FileSystem = fsNTFS;
    // Set to show that an NTFS record leaves it out of its text.
    info.NumberOfFATs = 2;
    EXPECT_EQ(info.toString(),
              "NTFS Sectors [0 - 0] Score 0.000 RelativeDataSector 0 BlockSize 0 BlockCount 0 SR "
              "ExtentSet[]");
    info.FileSystem = EFileSystem(9);
    EXPECT_EQ(info.toString().substr(0, 9), "<Unknown>");
}

TEST(FileSystemInfo, TextFormLeavesTheStreamFormatAlone)
{
    FileSystemInfo info;
    info.FileSystem = fsFAT32;
    info.EndSector = 255;
    std::ostringstream out;
    // The record must print 255 in decimal under std::hex, and the stream must still be in hex for
    // the number after it.
    out << std::hex << info << ' ' << 255;
    EXPECT_NE(out.str().find("Sectors [0 - 255]"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().substr(out.str().size() - 3), " ff");
}

TEST(FileSystemInfo, CopiesOwnTheirSectorRanges)
{
    FileSystemInfo a;
    a.SR.add(10, 20);
    FileSystemInfo b = a;
    // Disjoint from 10 to 20, so it stays a second range; storage shared with the original would
    // raise its count too.
    b.SR.add(30, 40);
    EXPECT_EQ(a.SR.count(), 1u);
    EXPECT_EQ(b.SR.count(), 2u);
    EXPECT_NE(a, b);
}

TEST(FileSystemInfo, DescriptionNamesTheKind)
{
    FileSystemInfo info;
    info.FileSystem = fsFAT12;
    info.LengthOfRootDirectory = 7168;
    std::ostringstream out;
    {
        // The inner scope destroys the describer before the stream is read, so anything written on
        // destruction is included.
        Log::ObjectDescriber describer(out);
        Log::describeValue(info, describer);
    }
    EXPECT_NE(out.str().find("FileSystem=FAT12"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("LengthOfRootDirectory=7168"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("RootDirectoryCluster"), std::string::npos) << out.str();
}
