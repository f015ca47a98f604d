// A content scan through the engine of a raw image that holds photos and a PNG at 512-aligned
// offsets in random filler, with content types of this test's own for JPEG and PNG (walkers of
// their markers and chunks), beside foremost on the same image.

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "EngineImages.h"
#include "KxTest/TestEnv.h"
#include "QM/EventHandler.h"
#include "QM/FileWriter.h"
#include "QM/Quillmark.h"
#include "QM/RecoverableFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using ContentRecognition::ContentTypeDefinition;

// 64 MiB (67108864 bytes). It is both the largest size the two definitions allow and the offset at
// which the marker and chunk loops give up, so a damaged file ends the walk without a result.
constexpr uint64_t kMaxWalk = 64 << 20;

// Neither copy checks bounds: the name with its terminator must fit d.Name, and length must fit
// the signature's Data. The length is passed separately because signature bytes are binary, not
// text.
ContentTypeDefinition walkerDefinition(const char* name, const char* signature, uint8_t length,
                                       FileInf::EFileType id)
{
    // Value-initialisation zeroes the rest, so the unused signature and file type slots hold no
    // stray values.
    ContentTypeDefinition d{};
    std::strcpy(d.Name, name);
    d.Priority = 10;
    d.ValidationMethod = ContentRecognition::EValidationMethod::Analyze;
    d.SizeCalculationMethod = ContentRecognition::ESizeCalculationMethod::Analyze;
    d.HeaderSignatures[0].Length = length;
    std::memcpy(d.HeaderSignatures[0].Data, signature, length);
    d.MinAllowedSize = 64;
    d.MaxAllowedSize = kMaxWalk;
    d.FileTypeIds[0] = id;
    return d;
}

const ContentTypeDefinition& pngDefinition()
{
    // A function-local static keeps one address until the program ends, which matters because the
    // register and every walker are given a pointer to it.
    static const ContentTypeDefinition d = walkerDefinition("EngineTestPNG", "\x89PNG\r\n\x1a\n", 8, FileInf::ftPNG);
    return d;
}

const ContentTypeDefinition& jpegDefinition()
{
    static const ContentTypeDefinition d = walkerDefinition("EngineTestJPEG", "\xFF\xD8\xFF", 3, FileInf::ftJFIFJPEG);
    return d;
}

// Takes at most 4 bytes, as more would shift the first ones out. The shift binds tighter than the
// OR: 00 00 01 02 gives 1 << 8 | 2 = 258.
uint32_t bigEndian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

/// Chunks from the signature to the end of IEND.
class PngWalker : public ContentRecognition::ContentRecognizer
{
public:
    using ContentRecognizer::ContentRecognizer;
    ErrorCodes::EResult doAnalyze() override
    {
        for (uint64_t at = 8; at < kMaxWalk;) {
            const uint8_t* chunk = getDataOrThrow(at, 8);
            // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, and the length
            // counts the data alone. An IHDR of 13 bytes at 8 leads to 8 + 12 + 13 = 33. The sum
            // is 64-bit, so even the largest length moves forward instead of wrapping.
            const uint64_t next = at + 12 + bigEndian(chunk, 4);
            if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
                addResult(FileInf::ftPNG, next, "");
                break;
            }
            at = next;
        }
        // Also reached when no IEND turned up before the limit; the missing addResult call is then
        // the only sign that nothing was recognised.
        return ErrorCodes::resOK;
    }
};

/// Marker segments, then the entropy-coded data of each scan, to the end of image.
class JpegWalker : public ContentRecognition::ContentRecognizer
{
public:
    using ContentRecognizer::ContentRecognizer;
    ErrorCodes::EResult doAnalyze() override
    {
        // Skips the two-byte start-of-image marker, which has no length field.
        uint64_t at = 2;
        while (at < kMaxWalk) {
            const uint8_t* marker = getDataOrThrow(at, 2);
            if (marker[0] != 0xFF)
                return ErrorCodes::resOK;  // not a JPEG after all
            // A marker may be preceded by fill bytes of 0xFF. Moving by one lets the second 0xFF
            // serve as the start of the next pair.
            if (marker[1] == 0xFF) {
                ++at;
                continue;
            }
            if (marker[1] == 0xD9) {
                addResult(FileInf::ftJFIFJPEG, at + 2, "");
                return ErrorCodes::resOK;
            }
            // TEM, the restart markers and a repeated start of image stand alone. Reading a length
            // after them would take unrelated bytes for a segment size.
            if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD8)) {
                at += 2;
                continue;
            }
            // The length counts its own two bytes but not the marker: FF E0 00 10 at 2 leads to 2
            // + 2 + 16 = 20.
            at += 2 + bigEndian(getDataOrThrow(at + 2, 2), 2);
            if (marker[1] == 0xDA)
                at = entropyEnd(at);
        }
        return ErrorCodes::resOK;
    }

private:
    /// The first marker after entropy-coded data: 0xFF not followed by 0x00 or a restart.
    uint64_t entropyEnd(uint64_t at)
    {
        // Scan data carries no length, so it is searched byte by byte. FF 00 is a stuffed data
        // byte and FF D0 to FF D7 are restarts within the scan. FF FF does end the search, and the
        // caller then skips the fill. kMaxWalk is not checked here.
        for (;;) {
            const uint8_t* byte = getDataOrThrow(at, 2);
            if (byte[0] == 0xFF && byte[1] != 0x00 && !(byte[1] >= 0xD0 && byte[1] <= 0xD7))
                return at;
            ++at;
        }
    }
};

class RegisterWalkers : public ::testing::Environment
{
public:
    // GoogleTest runs this before the first test, so both types are registered by the time a test
    // creates its engine.
    void SetUp() override
    {
        auto& types = ContentRecognition::ContentTypeRegister::getInstance();
        types.add(&pngDefinition(), [](Utils::DataView* view) -> std::shared_ptr<ContentRecognition::ContentRecognizer> {
            return std::make_shared<PngWalker>(view, &pngDefinition());
        }, "EngineTestPNG");
        types.add(&jpegDefinition(), [](Utils::DataView* view) -> std::shared_ptr<ContentRecognition::ContentRecognizer> {
            return std::make_shared<JpegWalker>(view, &jpegDefinition());
        }, "EngineTestJPEG");
    }
};

// Runs during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const RegisteredWalkers = ::testing::AddGlobalTestEnvironment(new RegisterWalkers);

class MemoryWriter : public QM::FileWriter
{
public:
    bool write(const uint8_t* data, uint32_t count) override
    {
        FBytes.append(reinterpret_cast<const char*>(data), count);
        return true;
    }
    // Leaves FFinished false, so an aborted file fails the test's check on its writer.
    void abort() override {}
    void finish() override { FFinished = true; }
    std::string FBytes;
    bool FFinished = false;
};

class CollectingHandler : public QM::EventHandler
{
public:
    bool handleProgress(uint64_t, uint64_t, uint64_t, uint64_t) override { return true; }
    bool handleDefect(uint64_t, uint32_t) override { return true; }
    bool handleReadCompleted(uint64_t, uint32_t) override { return true; }
    bool handleFileRecoverableEvent(const QM::RecoverableFile& file, QM::FileWriter*& writer) override
    {
        // The handler owns the writers and the caller gets a plain pointer. Holding them by
        // unique_ptr keeps those pointers valid when the vector grows.
        FWriters.push_back(std::make_unique<MemoryWriter>());
        FTypes.push_back(file.getFileType());
        writer = FWriters.back().get();
        return true;
    }
    bool handleRecoveryCompleted(const QM::RecoverableFile&, QM::FileWriter*) override { return true; }
    bool handleRecoveryCanceled(const QM::RecoverableFile&, QM::FileWriter*) override { return true; }
    std::vector<std::unique_ptr<MemoryWriter>> FWriters;
    std::vector<QM::EFileType> FTypes;
};

TEST(ContentEndToEnd, SavesEveryContiguousFileOfARegisteredTypeAndNoFewerThanForemost)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("mkfs.exfat");
    KX_REQUIRE_FIXTURE(KxTest::engineImages());
    const fs::path images = KxEngineEndToEnd::images();
    const fs::path raw = images / "engine-raw.img";

    QM::Quillmark engine;
    ASSERT_EQ(engine.addVirtualDevice(raw.string()), ErrorCodes::resOK);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    QM::Device* device = nullptr;
    for (uint32_t i = 0; i < engine.getVirtualDeviceCount(); ++i)
        if (fs::equivalent(engine.getVirtualDevice(i)->getFileName(), raw))
            device = engine.getVirtualDevice(i);
    ASSERT_NE(device, nullptr);
    for (uint32_t i = 0; i < engine.getFileTypeCount(); ++i)
        engine.setFileTypeEnabled(engine.getFileType(i), false);
    engine.setFileTypeEnabled(FileInf::ftPNG, true);
    engine.setFileTypeEnabled(FileInf::ftJFIFJPEG, true);
    // "ContentOverlapping".
    ASSERT_EQ(engine.setFileSystemScan(false), ErrorCodes::resOK);
    ASSERT_EQ(engine.setOverlappingScan(true), ErrorCodes::resOK);
    CollectingHandler handler;
    engine.setEventHandler(&handler);
    ASSERT_EQ(engine.scan(device), ErrorCodes::resOK);
    // The handler is declared after the engine and so destroyed first; the engine must not keep a
    // pointer to it.
    engine.setEventHandler(nullptr);

    // A multiset keeps duplicates, so a file saved twice counts 2 and fails the comparison with 1
    // below.
    std::multiset<std::string> saved;
    for (const auto& writer : handler.FWriters) {
        EXPECT_TRUE(writer->FFinished);
        saved.insert(writer->FBytes);
    }
    // Each photo and the PNG placed in the filler, byte for byte (the GIF has no type here).
    std::ifstream listing(images / "raw-files.txt");
    size_t placed = 0;
    for (std::string line; std::getline(listing, line);) {
        std::istringstream fields(line);
        uint64_t offset = 0, size = 0;
        std::string name;
        fields >> offset >> size >> name;
        if (name.ends_with(".GIF"))
            continue;
        ++placed;
        EXPECT_EQ(saved.count(KxEngineEndToEnd::readFile(images / "payload" / name)), 1u) << name << " at " << offset;
    }
    // Without this, a missing or empty listing would skip the loop and pass unnoticed.
    EXPECT_EQ(placed, 5u);

    if (!KxTest::haveTool("foremost"))
        GTEST_SKIP() << "foremost is not installed";
    const fs::path out = KxTest::workDir() / "foremost-raw";
    // foremost refuses an output folder that is not empty, so an earlier run's files must go
    // first.
    fs::remove_all(out);
    KxTest::CommandResult carved = KxTest::runCommand("foremost -q -t jpg,png -i " + KxTest::shellQuote(raw.string()) +
                                                      " -o " + KxTest::shellQuote(out.string()));
    ASSERT_EQ(carved.FExitCode, 0) << carved.FOutput;
    size_t foremostFiles = 0;
    // foremost sorts its files into subfolders by type and writes its own audit.txt report, which
    // is not a carved file.
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file() && entry.path().filename() != "audit.txt")
            ++foremostFiles;
    EXPECT_GE(handler.FWriters.size(), foremostFiles);
}

}  // namespace
