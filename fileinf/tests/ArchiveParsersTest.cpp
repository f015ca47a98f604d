// The ZIP, ARJ and RAR parsers and the cabinet handler on archives built byte by byte.

#include "FileInf/ARJParser.h"
#include "FileInf/RARParser.h"
#include "FileInf/ZIPParser.h"

#include "ArchiveBytes.h"
#include "Identify.h"
#include "ParserFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A named namespace: the test sources are compiled in batches.
namespace ArchiveParsersTests
{

using namespace FileInf;
using KxTest::ByteBuilder;
using KxTest::ZipWriter;

using ZIP = KxTest::ParserFixture<ZIPParser>;
using ARJ = KxTest::ParserFixture<ARJParser>;
using RAR = KxTest::ParserFixture<RARParser>;

/// The bytes with foreign data behind them, as a carver sees an archive on a device.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> bytes, size_t length = 64)
{
    bytes.insert(bytes.end(), length, 0x11);
    return bytes;
}

TEST_F(ZIP, WalkCountsEntriesAndEndsAfterTheEndRecord)
{
    ZipWriter zip;
    zip.entry("docs/", 0).entry("docs/a.txt", 300).entry("b.bin", 1000, 0x0001);
    const std::vector<uint8_t> archive = zip.finish("ten bytes!");
    ASSERT_EQ(run(withTrailer(archive)), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, archive.size());  // the comment's 10 bytes included
    EXPECT_EQ(FParser->FFileType, ftZIP);
    EXPECT_EQ(FParser->FFileCount, 2u);
    EXPECT_EQ(FParser->FDirectoryCount, 1u);
    EXPECT_EQ(FParser->FCompressedSize, 1300u);
    EXPECT_EQ(FParser->FUncompressedSize, 1300u + 3 * 100);
    EXPECT_TRUE(FParser->FEncrypted);
}

TEST_F(ZIP, MemberNamesTellTheDocumentType)
{
    struct Case
    {
        std::vector<std::string> FNames;
        bool FStreamed;
        EFileType FType;
    };
    const Case cases[] = {
        {{"[Content_Types].xml", "word/document.xml"}, false, ftDOCX},
        {{"Word/Document.XML"}, false, ftDOCX},  // names compare lower-cased
        {{"ppt/presentation.xml"}, false, ftPPTX},
        {{"xl/workbook.xml"}, false, ftXLSX},
        {{"META-INF/MANIFEST.MF", "a/B.class"}, false, ftJAR},
        {{"word/document.xml", "xl/workbook.xml"}, false, ftXLSX},  // a later match wins
        {{"mimetype", "content.xml"}, false, ftZIP},                // stored with its sizes
        {{"mimetype", "content.xml"}, true, ftSXC},                 // streamed
        {{"word/document.xml.bak"}, false, ftZIP},
    };
    for (const Case& c : cases)
    {
        ZipWriter zip;
        for (const std::string& name : c.FNames)
            zip.entry(name, 40, c.FStreamed ? 8 : 0, c.FStreamed ? ZipWriter::SignedDescriptor : ZipWriter::NoDescriptor,
                      !c.FStreamed);
        const std::vector<uint8_t> archive = zip.finish();
        EXPECT_EQ(run(archive), ParseComplete) << c.FNames.back();
        EXPECT_EQ(FParser->FFileType, c.FType) << c.FNames.back();
        EXPECT_EQ(FParser->FFileSize, archive.size()) << c.FNames.back();
    }
}

TEST_F(ZIP, DataDescriptors)
{
    // With flag bit 3 the descriptor follows the data: 16 bytes with its signature, 12
    // without. Entries whose header has no sizes end where the next header starts; their
    // descriptor then gives the sizes.
    struct Case
    {
        const char* FWhat;
        ZipWriter::EDescriptor FDescriptor;
        bool FSizesInHeader;
    };
    for (const Case& c : {Case{"signed, sizes known", ZipWriter::SignedDescriptor, true},
                          Case{"unsigned, sizes known", ZipWriter::UnsignedDescriptor, true},
                          Case{"signed, streamed", ZipWriter::SignedDescriptor, false},
                          Case{"unsigned, streamed", ZipWriter::UnsignedDescriptor, false}})
    {
        ZipWriter zip;
        zip.entry("one.txt", 700, 8, c.FDescriptor, c.FSizesInHeader).entry("two.txt", 20, 8, c.FDescriptor, c.FSizesInHeader);
        const std::vector<uint8_t> archive = zip.finish();
        EXPECT_EQ(run(withTrailer(archive)), ParseComplete) << c.FWhat;
        EXPECT_EQ(FParser->FFileSize, archive.size()) << c.FWhat;
        EXPECT_EQ(FParser->FCompressedSize, 720u) << c.FWhat;
        EXPECT_EQ(FParser->FUncompressedSize, 920u) << c.FWhat;
        // Another archive right behind: the last entry still ends at this one's directory.
        EXPECT_EQ(run(KxTest::join({archive, archive})), ParseComplete) << c.FWhat;
        EXPECT_EQ(FParser->FFileSize, archive.size()) << c.FWhat;
    }
}

TEST_F(ZIP, Zip64SizesComeFromTheExtraField)
{
    // Streamed, the header's sizes are all ones or (as python's zipfile writes them) 0; the
    // extra field alone says the descriptor holds 64-bit sizes.
    for (const auto& [streamed, headerSizes] : {std::pair{false, 0xFFFFFFFFu}, {true, 0xFFFFFFFFu}, {true, 0u}})
    {
        ZipWriter zip;
        zip.zip64Entry("big.bin", 500, streamed, headerSizes).entry("small.txt", 10);
        const std::vector<uint8_t> archive = zip.finish("", true);
        EXPECT_EQ(run(withTrailer(archive)), ParseComplete) << streamed << headerSizes;
        EXPECT_EQ(FParser->FFileSize, archive.size()) << streamed << headerSizes;
        EXPECT_EQ(FParser->FCompressedSize, 510u) << streamed << headerSizes;
        EXPECT_EQ(FParser->FUncompressedSize, 710u) << streamed << headerSizes;
    }

    // An entry of 5 GiB: its data is stepped over by its 64-bit size, not by 4 GiB - 1.
    const uint64_t big = 5ull << 30;
    ByteBuilder header;
    header.le32(0x04034B50).le16(45).le16(0).le16(0).le32(0).le32(0).le32(0xFFFFFFFF).le32(0xFFFFFFFF);
    header.le16(7).le16(20).text("big.bin").le16(1).le16(16).le64(big + 1).le64(big);
    const uint64_t dataEnd = header.size() + big;
    ByteBuilder tail;
    tail.le32(0x02014B50).fill(24).le16(7).le16(0).le16(0).fill(12).text("big.bin");
    tail.le32(0x06054B50).fill(18);
    KxTest::SparseView view(dataEnd + tail.size() + 100);
    view.place(0, header);
    view.place(dataEnd, tail);
    ZIPParser parser(&view);
    EXPECT_EQ(parser.run(ParseFileSize), ParseComplete);
    EXPECT_EQ(parser.FFileSize, dataEnd + tail.size());
    EXPECT_EQ(parser.FCompressedSize, big);
    EXPECT_EQ(parser.FUncompressedSize, big + 1);
}

TEST_F(ZIP, DamagedArchives)
{
    // No central directory: the local entries are kept.
    ZipWriter zip;
    zip.entry("a.txt", 100).entry("b.txt", 50);
    const std::vector<uint8_t> entries = zip.entriesOnly();
    EXPECT_EQ(run(withTrailer(entries)), ParseIncomplete);
    EXPECT_EQ(FParser->FFileSize, entries.size());
    EXPECT_EQ(FParser->FFileCount, 2u);

    // A central directory without its end record.
    const std::vector<uint8_t> whole = zip.finish();
    const std::vector<uint8_t> noEnd(whole.begin(), whole.end() - 22);
    EXPECT_EQ(run(withTrailer(noEnd)), ParseIncomplete);
    EXPECT_EQ(FParser->FFileSize, noEnd.size());

    // A name of 2049 bytes ends the walk at its header; 2048 bytes are still a name.
    for (const size_t length : {2048u, 2049u})
    {
        ZipWriter named;
        named.entry("first.txt", 10).entry(std::string(length, 'n'), 10);
        const std::vector<uint8_t> archive = named.finish();
        const EParseResult result = run(archive);
        if (length == 2048)
        {
            EXPECT_EQ(result, ParseComplete);
            EXPECT_EQ(FParser->FFileCount, 2u);
        }
        else
        {
            EXPECT_EQ(result, ParseIncomplete);
            EXPECT_EQ(FParser->FFileSize, 30u + 9 + 10);
            EXPECT_EQ(FParser->FFileCount, 1u);
        }
    }

    // Not a ZIP at offset 0, or a header or name cut short.
    EXPECT_EQ(run(withTrailer(std::vector<uint8_t>{'P', 'K', 5, 6})), ParseFailed);
    EXPECT_EQ(run(std::vector<uint8_t>(entries.begin(), entries.begin() + 29)), ParseFailed);
    EXPECT_EQ(run(std::vector<uint8_t>(entries.begin(), entries.begin() + 33)), ParseFailed);
    // Local entries that end the data: the header after them cannot be read.
    EXPECT_EQ(run(entries), ParseFailed);
}

/// An ARJ archive: the main header (basic size mainSize, flags, security version), one local
/// header per entry (type, compressed and original size), the data, and the end marker.
struct ArjEntry
{
    uint8_t FType;
    uint32_t FCompressed;
    uint32_t FOriginal;
};
std::vector<uint8_t> arj(const std::vector<ArjEntry>& entries, uint16_t mainSize = 34, uint8_t flags = 0,
                         uint8_t security = 0, bool endMarker = true)
{
    ByteBuilder b;
    b.le16(0xEA60).le16(mainSize).u8(30).u8(11).u8(1).u8(0).u8(flags).u8(security).u8(2);
    b.fill(mainSize - 7, 0x20).le32(0).le16(0);
    for (const ArjEntry& e : entries)
    {
        b.le16(0xEA60).le16(40).u8(30).u8(11).u8(1).u8(0).u8(0).u8(1).u8(e.FType).u8(0).le32(0);
        b.le32(e.FCompressed).le32(e.FOriginal).fill(40 - 20, 0x41).le32(0);
        b.le16(6).fill(6, 0x42).le32(0);  // an extended header
        b.fill(e.FCompressed, 0x5A);
    }
    if (endMarker)
        b.le16(0xEA60).le16(0);
    return b;
}

TEST_F(ARJ, EndMarkerAndCounts)
{
    const std::vector<uint8_t> both = arj({{0, 100, 250}, {3, 0, 0}, {1, 10, 20}});
    ASSERT_EQ(run(both), ParseComplete);  // the data ends with the 4-byte end marker
    EXPECT_EQ(FParser->FFileSize, both.size());
    EXPECT_EQ(FParser->FFileCount, 2u);
    EXPECT_EQ(FParser->FDirectoryCount, 1u);
    EXPECT_EQ(FParser->FCompressedSize, 110u);
    EXPECT_EQ(FParser->FUncompressedSize, 270u);
    EXPECT_EQ(FParser->FFileType, ftNotDetermined);

    // Files only: the archive is whole but reported incomplete, with its size.
    const std::vector<uint8_t> files = arj({{0, 100, 250}});
    EXPECT_EQ(run(withTrailer(files)), ParseIncomplete);
    EXPECT_EQ(FParser->FFileSize, files.size());

    // A header without the ARJ id ends the walk there.
    const std::vector<uint8_t> noMarker = arj({{0, 10, 10}, {3, 0, 0}}, 34, 0, 0, false);
    EXPECT_EQ(run(withTrailer(noMarker)), ParseIncomplete);
    EXPECT_EQ(FParser->FFileSize, noMarker.size());

    // Cut before the end marker.
    EXPECT_EQ(run(std::vector<uint8_t>(both.begin(), both.end() - 2)), ParseFailed);
}

TEST_F(ARJ, MainHeader)
{
    struct Case
    {
        uint16_t FSize;
        uint8_t FFlags;
        uint8_t FSecurity;
        EParseResult FResult;
        bool FEncrypted;
    };
    for (const Case& c : {Case{32, 0, 0, ParseFailed, false}, Case{33, 0, 0, ParseComplete, false},
                          Case{2600, 0, 0, ParseComplete, false}, Case{2601, 0, 0, ParseFailed, false},
                          Case{34, 0, 3, ParseFailed, false}, Case{34, 0x01, 0, ParseComplete, true},
                          Case{34, 0x02, 2, ParseComplete, true}, Case{34, 0x40, 0, ParseComplete, true},
                          Case{34, 0x10, 0, ParseComplete, false}})
    {
        EXPECT_EQ(run(arj({{0, 1, 1}, {3, 0, 0}}, c.FSize, c.FFlags, c.FSecurity)), c.FResult) << c.FSize;
        EXPECT_EQ(FParser->FEncrypted, c.FEncrypted) << int(c.FFlags);
    }
    std::vector<uint8_t> notMain = arj({{0, 1, 1}, {3, 0, 0}});
    notMain[10] = 0;
    EXPECT_EQ(run(notMain), ParseFailed);
}

/// RAR blocks: the marker, the archive header, file headers (with their packed data) and the
/// end-of-archive block.
std::vector<uint8_t> rarMarker() { return {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}; }
std::vector<uint8_t> rarArchiveHeader() { return ByteBuilder().le16(0).u8(0x73).le16(0).le16(13).fill(6); }
std::vector<uint8_t> rarEnd() { return ByteBuilder().le16(0).u8(0x7B).le16(0x4000).le16(7); }
std::vector<uint8_t> rarFile(const std::string& name, uint32_t packed, uint32_t unpacked, uint32_t attributes,
                             uint16_t flags = 0)
{
    ByteBuilder b;
    b.le16(0).u8(0x74).le16(0x8000 | flags).le16(uint16_t(32 + name.size())).le32(packed).le32(unpacked);
    b.u8(2).le32(0).le32(0).u8(29).u8(0x30).le16(uint16_t(name.size())).le32(attributes).text(name);
    b.fill(packed, 0x77);
    return b;
}

TEST_F(RAR, BlockWalk)
{
    const std::vector<uint8_t> archive = KxTest::join(
        {rarMarker(), rarArchiveHeader(), rarFile("dir", 0, 0, 0x10), rarFile("dir/a.txt", 300, 900, 0x20),
         rarFile("secret.txt", 40, 30, 0x20, 0x04), rarEnd()});
    ASSERT_EQ(run(withTrailer(archive)), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, archive.size());
    EXPECT_EQ(FParser->FFileCount, 2u);
    EXPECT_EQ(FParser->FDirectoryCount, 1u);
    EXPECT_EQ(FParser->FCompressedSize, 340u);
    EXPECT_EQ(FParser->FUncompressedSize, 930u);
    EXPECT_TRUE(FParser->FEncrypted);

    // The marker alone, then a "block" smaller than its header: one block.
    EXPECT_EQ(run(KxTest::join({rarMarker(), {0, 0, 0x73, 0, 0, 3, 0}, std::vector<uint8_t>(20, 0)})), ParseIncomplete);
    EXPECT_EQ(FParser->FFileSize, 7u);

    // A second marker ends the walk after it.
    const std::vector<uint8_t> twoArchives = KxTest::join({rarMarker(), rarArchiveHeader(), rarMarker()});
    EXPECT_EQ(run(KxTest::join({twoArchives, rarArchiveHeader(), rarEnd()})), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, twoArchives.size());

    // A file header cut short, or a block header cut short.
    EXPECT_EQ(run(std::vector<uint8_t>(archive.begin(), archive.begin() + 20 + 20)), ParseFailed);
    EXPECT_EQ(run(std::vector<uint8_t>(archive.begin(), archive.begin() + 10)), ParseFailed);
}

TEST_F(RAR, LargeFilesAddTheirHighSizeWords)
{
    // A file of 4 GiB + 100 bytes: flag 0x100, high words at 32 and 36.
    ByteBuilder header;
    header.le16(0).u8(0x74).le16(0x8000 | 0x100).le16(40 + 3).le32(100).le32(200).u8(2).le32(0).le32(0).u8(29).u8(0x30);
    header.le16(3).le32(0x20).le32(1).le32(2).text("big");
    const std::vector<uint8_t> start = KxTest::join({rarMarker(), rarArchiveHeader(), header});
    const uint64_t end = start.size() + (1ull << 32) + 100;
    KxTest::SparseView view(end + 7 + 50);
    view.place(0, start);
    view.place(end, rarEnd());
    RARParser parser(&view);
    EXPECT_EQ(parser.run(ParseFileSize), ParseComplete);
    EXPECT_EQ(parser.FFileSize, end + 7);
    EXPECT_EQ(parser.FCompressedSize, (1ull << 32) + 100);
    EXPECT_EQ(parser.FUncompressedSize, (2ull << 32) + 200);
}

/// A cabinet: header (total size, folder and file counts, flags, reserve sizes), optional
/// cabinet names, folder entries and data blocks.
struct CabFolder
{
    std::vector<std::pair<uint16_t, uint16_t>> FBlocks;  // compressed, uncompressed
};
std::vector<uint8_t> cabinet(const std::vector<CabFolder>& folders, uint16_t files, uint16_t flags = 0,
                             const std::string& names = "", uint8_t folderReserve = 0, uint8_t blockReserve = 0)
{
    const bool reserve = flags & 4;
    const size_t folderEntries = (reserve ? 40 + 6 : 36) + names.size();
    size_t blockAt = folderEntries + folders.size() * (8 + folderReserve);
    ByteBuilder entries;
    ByteBuilder blocks;
    for (const CabFolder& folder : folders)
    {
        entries.le32(uint32_t(blockAt)).le16(uint16_t(folder.FBlocks.size())).le16(1).fill(folderReserve, 0xEE);
        for (const auto& [compressed, uncompressed] : folder.FBlocks)
        {
            blocks.le32(0).le16(compressed).le16(uncompressed).fill(blockReserve, 0xDD).fill(compressed, 0xCC);
            blockAt += 8 + blockReserve + compressed;
        }
    }
    ByteBuilder b;
    b.text("MSCF").le32(0).le32(uint32_t(blockAt)).le32(0).le32(0).le32(0).u8(3).u8(1);
    b.le16(uint16_t(folders.size())).le16(files).le16(flags).le16(0x1234).le16(0);
    if (reserve)
        b.le16(6).u8(folderReserve).u8(blockReserve).fill(6, 0xFF);
    b.text(names);
    return KxTest::join({b, entries, blocks});
}

TEST(FileTypeCAB, FoldersFilesAndBlocks)
{
    struct Case
    {
        const char* FWhat;
        std::vector<uint8_t> FBytes;
        uint64_t FCompressed;
        uint64_t FUncompressed;
        uint32_t FFolders;
    };
    const std::string twoNames("prev.cab\0disk 1\0", 16);
    const Case cases[] = {
        {"one folder", cabinet({{{{100, 300}, {200, 400}}}}, 5), 300, 700, 1},
        {"reserve fields", cabinet({{{{100, 300}}}, {{{50, 60}, {70, 80}}}}, 3, 4, "", 4, 8), 220, 440, 2},
        {"previous cabinet named", cabinet({{{{10, 20}}}}, 1, 1, twoNames), 10, 20, 1},
        {"both neighbours named", cabinet({{{{10, 20}}}}, 1, 3, twoNames + twoNames), 10, 20, 1},
    };
    for (const Case& c : cases)
    {
        const auto info = KxTest::identify(c.FBytes);
        ASSERT_EQ(info->getFileType(), ftCAB) << c.FWhat;
        EXPECT_EQ(info->getCompressedSize(), c.FCompressed) << c.FWhat;
        EXPECT_EQ(info->getUncompressedSize(), c.FUncompressed) << c.FWhat;
        EXPECT_EQ(info->getDirectoryCount(), c.FFolders) << c.FWhat;
        EXPECT_EQ(info->getEstimatedFileSize(), c.FBytes.size()) << c.FWhat;
    }
    EXPECT_EQ(KxTest::identify(cabinet({{{{100, 300}, {200, 400}}}}, 5))->getFileCount(), 5u);

    // A named previous cabinet without a zero byte in the first kilobyte: no cabinet.
    std::vector<uint8_t> unnamed = cabinet({{{{10, 20}}}}, 1, 1, std::string(1100, 'x'));
    EXPECT_EQ(KxTest::identify(unnamed)->getFileType(), ftUnknown);
}

TEST(FileTypeCAB, BlockWalkStaysInsideTheCabinet)
{
    // 65,535 folders, each of 65,535 blocks, all over the same blocks: the walk reads at most
    // as many block headers as the cabinet could hold.
    std::vector<uint8_t> header = cabinet({{{{0, 1}}}}, 1);
    header.resize(36);
    header[26] = header[27] = 0xFF;
    const uint32_t firstBlock = 36 + 65535 * 8;
    ByteBuilder b;
    b.bytes(header);
    for (int i = 0; i < 65535; ++i)
        b.le32(firstBlock).le16(0xFFFF).le16(0);
    b.fill(1 << 20, 0);  // blocks of 0 compressed bytes, 8 bytes each
    std::vector<uint8_t> bytes = b;
    const uint32_t total = uint32_t(bytes.size());
    std::memcpy(&bytes[8], &total, 4);
    const auto info = KxTest::identify(bytes);
    ASSERT_EQ(info->getFileType(), ftCAB);
    EXPECT_EQ(info->getUncompressedSize(), 0u);
    EXPECT_EQ(info->getDirectoryCount(), 65535u);

    // A block outside [36, total size) ends the walk with the sums so far.
    std::vector<uint8_t> outside = cabinet({{{{10, 20}}}, {{{30, 40}}}}, 2);
    outside[36 + 8] = 8;  // the second folder's first block inside the header
    outside[36 + 9] = outside[36 + 10] = outside[36 + 11] = 0;
    const auto cut = KxTest::identify(outside);
    EXPECT_EQ(cut->getCompressedSize(), 10u);
    EXPECT_EQ(cut->getUncompressedSize(), 20u);
}

TEST(ArchiveHandlers, RecordsFromTheParsers)
{
    ZipWriter zip;
    zip.entry("a.txt", 10);
    const auto zipInfo = KxTest::identify(zip.finish());
    EXPECT_EQ(zipInfo->getFileType(), ftZIP);
    EXPECT_EQ(zipInfo->getFileCount(), 1u);
    EXPECT_FALSE(zipInfo->has(atDirectoryCount));  // 0 is left out for ZIP
    EXPECT_TRUE(zipInfo->has(atEncrypted));
    EXPECT_FALSE(zipInfo->getEncrypted());

    const std::vector<uint8_t> rar =
        KxTest::join({rarMarker(), rarArchiveHeader(), rarFile("a.txt", 10, 20, 0x20), rarEnd()});
    const auto rarInfo = KxTest::identify(rar);
    EXPECT_EQ(rarInfo->getFileType(), ftRAR);
    EXPECT_EQ(rarInfo->getEstimatedFileSize(), rar.size());
    EXPECT_TRUE(rarInfo->has(atDirectoryCount));  // written also when 0 for RAR
    EXPECT_EQ(rarInfo->getDirectoryCount(), 0u);

    const std::vector<uint8_t> archive = arj({{0, 10, 20}, {3, 0, 0}}, 34, 0x01);
    const auto arjInfo = KxTest::identify(archive);
    EXPECT_EQ(arjInfo->getFileType(), ftARJ);
    EXPECT_EQ(arjInfo->getEstimatedFileSize(), archive.size());
    EXPECT_TRUE(arjInfo->getEncrypted());
    EXPECT_EQ(arjInfo->getDirectoryCount(), 1u);
}

}  // namespace ArchiveParsersTests
