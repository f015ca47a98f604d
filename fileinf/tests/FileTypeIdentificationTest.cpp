/*
 * Checks how a file's type is found from its first 16 bytes and a list of handler entries. An
 * entry's signatures decide whether its handler is created at all; the handler's analyze() then
 * confirms or refuses, and the first one to confirm ends the search. identifyFileType takes the
 * list from the caller and leaves the file size unset, while getFileInformation needs no list and
 * adds the size when it is known. Most tests use scripted handlers whose behaviour and call counts
 * live in static members, so a script must be assigned after entry() has built its entry, because
 * entry() resets it.
 */
#include "FileInf/FileTypeIdentification.h"

#include "MemoryView.h"

#include "Files/File.h"
#include "KxTest/TestEnv.h"
#include "Log/ObjectDescriber.h"

#include "Utils/PointerRandomAccessStream.h"
#include "Utils/RandomAccessStreamDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::MemoryView;

// The text is padded with zeros up to size but never cut: "GIF89a" with size 15 gives 6 text bytes
// and 9 zeros, and a text longer than size keeps its full length.
std::vector<uint8_t> bytesOf(const std::string& text, std::size_t size = 64)
{
    std::vector<uint8_t> bytes(std::max(size, text.size()), 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// The list must fit FData, since the copy has no limit of its own; the lists used here have at
// most four bytes.
FileTypeSignature signature(std::initializer_list<uint8_t> bytes)
{
    FileTypeSignature s;
    s.FLength = static_cast<uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), s.FData);
    return s;
}

// FLength takes the full text length while the copy stops at 16 bytes, so the two agree only for
// texts of up to 16 characters. "Paint Shop Pro I" is exactly 16.
FileTypeSignature signature(const std::string& text)
{
    FileTypeSignature s;
    s.FLength = static_cast<uint32_t>(text.size());
    std::memcpy(s.FData, text.data(), std::min<std::size_t>(text.size(), 16));
    return s;
}

// What the test handlers do in analyze(); each test sets it up before identifying.
struct Script
{
    // The failures take different routes out of analyze(). Refuse returns false; ThrowMissingBytes
    // and ReadPastEnd fail inside getDataOrThrow with a Utils::DataAccessError; ThrowOther raises
    // a standard exception; ThrowInt throws something not derived from std::exception, which only
    // a catch-all can stop.
    enum EAction { Confirm, Refuse, ThrowMissingBytes, ThrowOther, ThrowInt, ReadPastEnd };
    EFileType FType = ftUnknown;
    EAction FAction = Confirm;
    int FCalls = 0;
};

// Handler classes are distinct types per slot so that each entry has its own script.
template <int Slot>
class ScriptedHandler final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;
    // Static because identification creates the handler itself through the entry's factory, so a
    // test never holds the object. Each Slot has its own copy, which outlives the handler and the
    // test.
    static inline Script FScript;
    static inline uint64_t FSeenSize = 0;

    bool analyze() override
    {
        ++FScript.FCalls;
        FSeenSize = FSize;
        // Leave traces first: a handler that later fails must not leave them in the record.
        FInformation->setFileType(FScript.FType);
        FInformation->setDeviceModel("trace");
        FInformation->setWidth(7);
        FInformation->setHeight(9);
        switch (FScript.FAction)
        {
        case Script::Confirm: return true;
        case Script::Refuse: return false;
        // Asks for 1 MiB from the start, far more than the 18-byte view used with this action, so
        // the call throws and the return is not reached.
        case Script::ThrowMissingBytes: getDataOrThrow(0, 1u << 20); return true;
        case Script::ThrowOther: throw std::runtime_error("broken structure");
        case Script::ThrowInt: throw 42;
        // The read starts inside the file and ends outside it: with 18 bytes it wants 16 to 19, of
        // which 18 and 19 do not exist.
        case Script::ReadPastEnd: getDataOrThrow(FSize - 2, 4); return true;
        }
        // Reached only if FAction holds a value that matches no case.
        return false;
    }
};

// Signatures fill the entry from the front and the unused places stay empty. With an empty list
// the very first signature is empty, which admits any header.
template <int Slot>
FileTypeHandlerEntry entry(std::initializer_list<FileTypeSignature> signatures)
{
    FileTypeHandlerEntry e;
    int i = 0;
    for (const FileTypeSignature& s : signatures)
        e.FSignatures[i++] = s;
    e.FCreateHandler = &createHandler<ScriptedHandler<Slot>>;
    // Clears the call count and action left by an earlier test using the same slot. FSeenSize is
    // not reset here.
    ScriptedHandler<Slot>::FScript = Script{};
    return e;
}

// File size is left out of the loop because it depends on which function made the record; callers
// check it themselves. The last two checks look at the stored values as well, since "trace" and 7
// could survive behind a cleared presence flag.
void expectBlankUnknown(const FileInformation& info)
{
    EXPECT_EQ(info.getFileType(), ftUnknown);
    for (int id = 0; id < kAttributeCount; ++id)
    {
        const auto a = static_cast<EAttribute>(id);
        if (a != atFileType && a != atCategory && a != atFileSize)
        {
            EXPECT_FALSE(info.has(a)) << getAttributeName(a);
        }
    }
    EXPECT_EQ(info.getDeviceModel(), "");
    EXPECT_EQ(info.getWidth(), 0u);
}

TEST(FileTypeIdentification, FileShorterThanTheHeaderIsUnknownWithItsSize)
{
    // Even a handler that admits everything is never asked: there is no 16-byte header.
    const FileTypeHandlerEntry anything = entry<0>({});
    const FileTypeHandlerEntry* handlers[] = {&anything};

    MemoryView view(bytesOf("GIF89a", 15));
    const auto identified = identifyFileType(view, 15, handlers);
    expectBlankUnknown(*identified);
    EXPECT_FALSE(identified->has(atFileSize));
    EXPECT_EQ(ScriptedHandler<0>::FScript.FCalls, 0);

    // A stream view pads the 15 bytes to a whole block of zeros: still Unknown.
    const std::vector<uint8_t> gif = bytesOf("GIF89a", 15);
    Utils::PointerRandomAccessStream stream(gif.data(), gif.size());
    Utils::RandomAccessStreamDataView padded(&stream);
    // Here 16 bytes can be read although the file has 15, so identification has to go by the size
    // it is given and not by whether the read succeeds.
    ASSERT_NE(padded.getData(0, 16), nullptr);
    expectBlankUnknown(*identifyFileType(padded, 15, handlers));
    EXPECT_EQ(ScriptedHandler<0>::FScript.FCalls, 0);

    const auto viaView = getFileInformation(view, 15);
    EXPECT_EQ(viaView->getFileType(), ftUnknown);
    EXPECT_EQ(viaView->getAttributeText(atFileSize), "15");

    const std::vector<uint8_t> memory = bytesOf("", 15);
    const auto viaMemory = getFileInformation(memory.data(), memory.size());
    EXPECT_EQ(viaMemory->getFileType(), ftUnknown);
    EXPECT_EQ(viaMemory->getAttributeText(atFileSize), "15");
}

// The same through a file on disk: FileSize is what the file reports.
TEST(FileTypeIdentification, FilesOnDiskGetTheirSize)
{
    // 15 and 16 lie on either side of the header length; 5000 is a size well beyond it.
    for (std::size_t size : {std::size_t{15}, std::size_t{16}, std::size_t{5000}})
    {
        const auto path = KxTest::workDir() / ("identify-" + std::to_string(size) + ".bin");
        {
            std::ofstream out(path, std::ios::binary);
            const std::vector<uint8_t> bytes = bytesOf("GIF89a", size);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        }
        // The inner block has ended by now, so the output stream is closed and its bytes are
        // written before the file is opened again.
        Files::File file(path.string());
        ASSERT_TRUE(file.open(false)) << path;
        const auto info = getFileInformation(file);
        // Shorter than the 16 header bytes: nothing is tried.
        EXPECT_EQ(info->getFileType(), size < 16 ? ftUnknown : ftGIF);
        EXPECT_EQ(info->getFileSize(), size);
        EXPECT_TRUE(info->has(atFileSize));
    }
}

TEST(FileTypeIdentification, UnreadableHeaderIsUnknown)
{
    const FileTypeHandlerEntry anything = entry<0>({});
    const FileTypeHandlerEntry* handlers[] = {&anything};
    MemoryView view(bytesOf("GIF89a", 4096));
    // The text GIF89a occupies bytes 0 to 5, clear of position 10, and the file is long enough.
    // The header is still refused, because its 16 bytes are needed as a whole.
    view.makeUnreadable(10, 11);
    expectBlankUnknown(*identifyFileType(view, 4096, handlers));
    EXPECT_EQ(ScriptedHandler<0>::FScript.FCalls, 0);
}

TEST(FileTypeIdentification, SignatureAdmission)
{
    struct Case
    {
        const char* FWhat;
        std::vector<FileTypeSignature> FSignatures;
        std::vector<uint8_t> FHeader;
        bool FAdmitted;
    };
    const std::vector<Case> cases = {
        {"exact GIF87a", {signature("GIF87a"), signature("GIF89a")}, bytesOf("GIF87a"), true},
        {"second signature", {signature("GIF87a"), signature("GIF89a")}, bytesOf("GIF89a"), true},
        {"last byte differs", {signature("GIF87a"), signature("GIF89a")}, bytesOf("GIF87b"), false},
        {"BX is no bitmap", {signature("BM"), signature("BR")}, bytesOf("BX"), false},
        {"one byte FF", {signature({0xFF}), signature("ID3")}, {0xFF, 0xFB, 0x90, 0x00}, true},
        {"ID3 tag", {signature({0xFF}), signature("ID3")}, bytesOf("ID3\x04"), true},
        {"ID2 is neither", {signature({0xFF}), signature("ID3")}, bytesOf("ID2"), false},
        {"empty first admits all", {}, bytesOf("anything"), true},
        {"list ends at first empty signature",
         {signature("AAAA"), FileTypeSignature{}, signature("BBBB")}, bytesOf("BBBB"), false},
        {"all 16 bytes compared",
         {signature("Paint Shop Pro I")}, bytesOf("Paint Shop Pro X"), false},
        {"16-byte match", {signature("Paint Shop Pro I")}, bytesOf("Paint Shop Pro Image"), true},
        {"zero bytes matter", {signature({0x00, 0x00, 0x01, 0xBA})}, {0x00, 0x00, 0x01, 0xBB}, false},
    };
    // admits() is called directly here, without a view or a handler. Headers shorter than 16 bytes
    // are filled up with zeros, so FF FB 90 00 is followed by twelve of them.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FWhat);
        FileTypeHandlerEntry e;
        std::copy(c.FSignatures.begin(), c.FSignatures.end(), e.FSignatures);
        uint8_t header[16] = {};
        std::copy_n(c.FHeader.begin(), std::min<std::size_t>(16, c.FHeader.size()), header);
        EXPECT_EQ(e.admits(header), c.FAdmitted);
    }

    // The 16 stored bytes equal the header, so the length of 17 is the only reason to refuse.
    // Comparing that many bytes would run past the end of the header array.
    FileTypeSignature tooLong = signature("0123456789abcdef");
    tooLong.FLength = 17;
    uint8_t header[16];
    std::memcpy(header, "0123456789abcdef", 16);
    EXPECT_FALSE(tooLong.matches(header));
}

TEST(FileTypeIdentification, FirstConfirmingHandlerWins)
{
    const FileTypeHandlerEntry refuses = entry<0>({signature("GIF8")});
    const FileTypeHandlerEntry notAdmitted = entry<1>({signature("PNG")});
    const FileTypeHandlerEntry confirms = entry<2>({signature("GIF89a")});
    const FileTypeHandlerEntry later = entry<3>({});
    // The first handler is admitted but refuses, the second is not admitted, the third confirms.
    // The fourth would confirm as MTS, so a GIF result and its call count of 0 show that the
    // search stopped in time.
    ScriptedHandler<0>::FScript = {ftGIF, Script::Refuse};
    ScriptedHandler<2>::FScript = {ftGIF, Script::Confirm};
    ScriptedHandler<3>::FScript = {ftMTS, Script::Confirm};
    const FileTypeHandlerEntry* handlers[] = {&refuses, &notAdmitted, &confirms, &later};

    MemoryView view(bytesOf("GIF89a", 100));
    const auto info = identifyFileType(view, 100, handlers);
    EXPECT_EQ(info->getFileType(), ftGIF);
    EXPECT_EQ(info->getAttributeText(atResolution), "7x9");
    EXPECT_EQ(ScriptedHandler<0>::FScript.FCalls, 1);
    EXPECT_EQ(ScriptedHandler<1>::FScript.FCalls, 0);
    EXPECT_EQ(ScriptedHandler<2>::FScript.FCalls, 1);
    EXPECT_EQ(ScriptedHandler<3>::FScript.FCalls, 0);
    EXPECT_EQ(ScriptedHandler<2>::FSeenSize, 100u);
    EXPECT_FALSE(info->has(atFileSize)) << "identification leaves FileSize to its caller";
}

// Whatever way a handler fails after filling in attributes, none of them remains, and the
// following entries are still tried.
TEST(FileTypeIdentification, FailingHandlerLeavesNoAttributes)
{
    for (Script::EAction action : {Script::Refuse, Script::ThrowMissingBytes, Script::ThrowOther,
                                   Script::ThrowInt, Script::ReadPastEnd})
    {
        SCOPED_TRACE(static_cast<int>(action));
        const FileTypeHandlerEntry failing = entry<0>({signature({0x4D, 0x4D, 0x00, 0x2A})});
        // Without signatures this entry is admitted too, so its call count proves that the search
        // went on after the first failure.
        const FileTypeHandlerEntry alsoFailing = entry<1>({});
        ScriptedHandler<0>::FScript = {ftTIFF, action};
        ScriptedHandler<1>::FScript = {ftMTS, action};
        const FileTypeHandlerEntry* handlers[] = {&failing, &alsoFailing};

        MemoryView view({0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        const auto info = identifyFileType(view, view.FBytes.size(), handlers);
        expectBlankUnknown(*info);
        EXPECT_EQ(ScriptedHandler<0>::FScript.FCalls, 1);
        EXPECT_EQ(ScriptedHandler<1>::FScript.FCalls, 1);

        // A later handler that confirms gets a clean record, not the failed one's leftovers.
        const FileTypeHandlerEntry confirming = entry<2>({});
        ScriptedHandler<2>::FScript = {ftMTS, Script::Confirm};
        const FileTypeHandlerEntry* withConfirming[] = {&failing, &confirming};
        // Assigning the script again sets the call count back to 0 and keeps the failing action
        // for the second run.
        ScriptedHandler<0>::FScript = {ftTIFF, action};
        const auto confirmed = identifyFileType(view, view.FBytes.size(), withConfirming);
        EXPECT_EQ(confirmed->getFileType(), ftMTS);
    }
}

TEST(FileTypeIdentification, EntryWithoutHandlerIsSkipped)
{
    // With no signatures this entry admits the header, so its factory does run and returns null.
    // That must be passed over just like the null pointer at the front of the list.
    FileTypeHandlerEntry noHandler;
    noHandler.FCreateHandler = [](Utils::DataView*, uint64_t, FileInformation*) {
        return std::unique_ptr<FileTypeHandler>();
    };
    const FileTypeHandlerEntry confirming = entry<0>({});
    ScriptedHandler<0>::FScript = {ftZIP, Script::Confirm};
    const FileTypeHandlerEntry* handlers[] = {nullptr, &noHandler, &confirming};
    MemoryView view(bytesOf("PK\x03\x04"));
    EXPECT_EQ(identifyFileType(view, 64, handlers)->getFileType(), ftZIP);
}

TEST(FileTypeIdentification, HandlerCreationOutOfMemoryPropagates)
{
    FileTypeHandlerEntry failing;
    // Running out of memory while creating a handler says nothing about the file, so it reaches
    // the caller, unlike an exception thrown inside analyze(), which counts as a refusal.
    failing.FCreateHandler = [](Utils::DataView*, uint64_t, FileInformation*)
        -> std::unique_ptr<FileTypeHandler> { throw std::bad_alloc(); };
    const FileTypeHandlerEntry* handlers[] = {&failing};
    MemoryView view(bytesOf("x"));
    EXPECT_THROW((void)identifyFileType(view, 64, handlers), std::bad_alloc);
}

// A handler is a view of the file: offsets and geometry are the file's.
class Probe final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;
    bool analyze() override { return true; }
};

TEST(FileTypeIdentification, HandlerViewsTheWholeFile)
{
    MemoryView file(bytesOf("....needle....", 1536));
    // A base other than 0 tells file offsets from absolute ones: offset 4 becomes 1000004, while
    // getData and scanFor still count from 0.
    file.FBase = 1000000;
    FileInformation info;
    Probe probe(&file, 1536, &info);
    EXPECT_EQ(probe.blockSize(), 512u);
    EXPECT_EQ(probe.blockCount(), 3u);
    EXPECT_EQ(probe.absolutePosition(4), 1000004u);
    EXPECT_EQ(probe.segmentLength(), 4096u);
    EXPECT_EQ(probe.getData(4, 6), file.FBytes.data() + 4);
    const uint8_t needle[] = {'n', 'e', 'e', 'd', 'l', 'e'};
    EXPECT_EQ(probe.scanFor(needle, 6, 0, Utils::DataView::NotFound), 4u);
    // The only match begins at 4, so a search from 5 finds nothing. Below, 1535 is the last valid
    // offset, and a read of two bytes there needs one more than the file has.
    EXPECT_EQ(probe.scanFor(needle, 6, 5, Utils::DataView::NotFound), Utils::DataView::NotFound);
    EXPECT_THROW(probe.getDataOrThrow(1535, 2), Utils::DataAccessError);

    std::ostringstream described;
    Log::ObjectDescriber describer(described);
    Log::describeObject(probe, describer);
    EXPECT_EQ(described.str(), "[Probe: Size=1536]");
}

TEST(FileTypeIdentification, StreamOfUnknownSize)
{
    class NoSize final : public Utils::PointerRandomAccessStream
    {
    public:
        using PointerRandomAccessStream::PointerRandomAccessStream;
        // The unknown marker must not be taken for a length: the type stays Unknown and the file
        // size is absent instead of showing the marker as a number.
        uint64_t size() override { return kUnknownPosition; }
    };
    const std::vector<uint8_t> bytes = bytesOf("", 64);
    NoSize stream(bytes.data(), bytes.size());
    const auto info = getFileInformation(stream);
    EXPECT_EQ(info->getFileType(), ftUnknown);
    EXPECT_FALSE(info->has(atFileSize));
}

}  // namespace
