/*
 * Checks the TIFF parser on streams built in memory: headers, IFD chains, pointer tags, value
 * readers, maker notes, embedded streams, limits and the computed ends of the data. A TiffWriter
 * produces the bytes, Parsed runs the parser over them, and the tests look at the parse result and
 * walk the tree of files, IFDs and tags below the root. Targets are written before the IFDs that
 * refer to them, or their offsets are patched or worked out ahead. Values are read through the
 * parser that built the tree, so it has to outlive the nodes under test.
 */
#include "FileInf/TiffParser.h"

#include "FileInf/TiffFile.h"
#include "FileInf/TiffIFD.h"
#include "FileInf/TiffTag.h"
#include "MemoryView.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::MemoryView;
using KxTest::TiffWriter;

/// A parse over the writer's bytes; block size 1, so the view ends where the bytes end.
struct Parsed
{
    // The start is where the TIFF header lies in the view. FResult is initialised by the parse
    // itself, so the tree is ready once the constructor returns.
    explicit Parsed(const std::vector<uint8_t>& bytes, uint64_t start = 0)
        : FView(bytes, 1), FParser(&FView, start), FResult(FParser.parse())
    {
    }
    // The root is null after ParseFailed, so check FResult before calling this.
    TiffFile& root() { return *FParser.FRoot; }

    // The order of these members matters: the parser takes the view's address, and FResult is
    // produced by the parser, so both must be built before it.
    MemoryView FView;
    TiffParser FParser;
    EParseResult FResult;
};

/// A plain stream: IFD 0 with the given entries at 8, then whatever the test adds.
std::vector<uint8_t> single(std::vector<TiffWriter::Entry> (*entries)(TiffWriter&))
{
    // The callback gets the writer because values that do not fit an entry are written while the
    // entries are made, ahead of the IFD that refers to them.
    TiffWriter w;
    w.setFirstIFD(w.ifd(entries(w)));
    return w.data();
}

// Returns the number of IFDs on the longest path below a node. Tags and embedded files are walked
// through but add nothing: a root whose IFD has a SubIFDs tag with one plain IFD gives 2.
size_t depthOfIFDs(const TiffNode& node)
{
    size_t deepest = 0;
    for (const auto& tag : node.FTags)
        deepest = std::max(deepest, depthOfIFDs(*tag));
    for (const auto& ifd : node.FIFDs)
        deepest = std::max(deepest, 1 + depthOfIFDs(*ifd));
    for (const auto& file : node.FFiles)
        deepest = std::max(deepest, depthOfIFDs(*file));
    return deepest;
}

TEST(TiffParser, MinimalStreamAndItsEnd)
{
    for (const bool little : {true, false})
    {
        TiffWriter w(little);
        w.setFirstIFD(w.ifd({w.shorts(256, {640})}));
        // The returned offset proves that the first IFD ends at 26. The parse below gets just
        // those 26 bytes, so this second IFD is cut off and one top-level IFD is expected.
        ASSERT_EQ(w.ifd({w.shorts(257, {480})}, 0), 26u);  // not linked: found as trailing chain
        Parsed p(std::vector<uint8_t>(w.data().begin(), w.data().begin() + 26));
        ASSERT_EQ(p.FResult, ParseComplete);
        EXPECT_EQ(p.FParser.FByteOrder, little ? LSB : MSB);
        EXPECT_EQ(p.root().FSignature, little ? tsIntel : tsMotorola);
        ASSERT_EQ(p.root().FIFDs.size(), 1u);
        EXPECT_EQ(p.root().FIFDs[0]->FOffset, 8u);
        // The chain ends behind the last entry, 8 + 2 + 12 = 22, without the 4-byte link.
        // computeFileEnd() does count the link and gives 26.
        EXPECT_EQ(p.FParser.FLastChainEnd, 22u);
        EXPECT_EQ(p.FParser.computeStructureEnd(), 22u);
        EXPECT_EQ(p.FParser.computeFileEnd(), 26u);
    }
}

// Calls readHeader() directly, since these 8-byte streams hold no IFD that a whole parse could
// read. The unknown ones have the two magic bytes in the wrong order for their byte order, or are
// shorter than 8 bytes.
TEST(TiffParser, HeaderKinds)
{
    struct Case
    {
        // Each literal comes with its length, because the headers contain zero bytes at which a
        // plain char pointer would end.
        std::string FBytes;
        bool FKnown;
        ETiffSignature FSignature;
        EByteOrder FOrder;
        uint32_t FFirst;
    };
    const Case cases[] = {
        {std::string("II\x2A\0\x08\0\0\0", 8), true, tsIntel, LSB, 8},
        {std::string("MM\0\x2A\0\0\0\x08", 8), true, tsMotorola, MSB, 8},
        {std::string("IIRS\x10\0\0\0", 8), true, tsOlympusII, LSB, 16},
        {std::string("IIRO\x10\0\0\0", 8), true, tsOlympusII, LSB, 16},
        {std::string("MMOR\0\0\0\x10", 8), true, tsOlympusMM, MSB, 16},
        {std::string("IIU\0\x18\0\0\0", 8), true, tsPanasonic, LSB, 24},
        {std::string("II\0\x2A\x08\0\0\0", 8), false, tsUnknown, UnknownByteOrder, 0},
        {std::string("MM\x2A\0\0\0\0\x08", 8), false, tsUnknown, UnknownByteOrder, 0},
        {std::string("II\x2A\0\x08", 5), false, tsUnknown, UnknownByteOrder, 0},
        {std::string("II", 2), false, tsUnknown, UnknownByteOrder, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FBytes);
        MemoryView view(std::vector<uint8_t>(c.FBytes.begin(), c.FBytes.end()), 1);
        TiffParser parser(&view, 0);
        ETiffSignature signature = tsUnknown;
        EByteOrder order = UnknownByteOrder;
        uint32_t first = 0;
        ASSERT_EQ(parser.readHeader(signature, order, first), c.FKnown);
        if (c.FKnown)
        {
            EXPECT_EQ(signature, c.FSignature);
            EXPECT_EQ(order, c.FOrder);
            EXPECT_EQ(first, c.FFirst);
        }
        else
        {
            // An unknown header must also fail the whole parse and leave no tree behind.
            EXPECT_EQ(parser.parse(), ParseFailed);
            EXPECT_EQ(parser.FRoot, nullptr);
        }
    }
}

// The rows separate three outcomes: a problem in the first IFD fails the parse, a bad next link
// just ends the chain and still counts as complete, and invalid entries or refused pointers make
// it incomplete.
TEST(TiffParser, ChainsAndTheirFailures)
{
    struct Case
    {
        const char* FName;
        std::vector<uint8_t> FBytes;
        EParseResult FResult;
        // Compared when the parse did not fail; failed rows put 0 here because there is no tree to
        // count in.
        size_t FTopLevelIFDs;
    };
    std::vector<Case> cases;
    {
        TiffWriter w;
        const uint32_t first = w.ifd({w.shorts(256, {1})});
        // The link is patched afterwards, as the IFD's own offset is unknown until it has been
        // written. An IFD that was already read ends the chain, which would otherwise never stop.
        w.patch32(w.linkOf(first), first);  // the next link points back
        w.setFirstIFD(first);
        cases.push_back({"next link back to the first IFD", w.data(), ParseComplete, 1});
    }
    for (const uint16_t count : {0, 2048})
    {
        TiffWriter w;
        const uint32_t first = w.ifd({w.shorts(256, {1})});
        w.patch16(first, count);
        // Pads the data so that 2048 entries of 12 bytes and the link would fit. The IFD is thus
        // refused for its count and not for missing bytes.
        w.padTo(first + 2 + 12 * 2048 + 4);
        w.setFirstIFD(first);
        cases.push_back({count ? "first IFD with 2048 entries" : "first IFD with 0 entries", w.data(),
                         ParseFailed, 0});
    }
    {
        TiffWriter w;
        const uint32_t second = w.ifd({w.shorts(256, {1})});
        w.patch16(second, 2048);
        w.padTo(second + 2 + 12 * 2048 + 4);
        w.setFirstIFD(w.ifd({w.shorts(256, {1})}, second));
        // The same count that fails the parse in the first IFD merely ends the chain in the
        // second.
        cases.push_back({"second IFD with 2048 entries ends the chain", w.data(), ParseComplete, 1});
    }
    {
        TiffWriter w;
        const uint32_t third = w.ifd({w.shorts(256, {3})});
        const uint32_t second = w.ifd({w.raw(256, 3, 0, 0)}, third);  // fails the plausibility test
        w.setFirstIFD(w.ifd({w.shorts(256, {1})}, second));
        // The second IFD's single entry has a count of 0. The third is linked behind it and would
        // be valid, but it is not reached.
        cases.push_back({"implausible next IFD ends the chain", w.data(), ParseComplete, 1});
    }
    {
        TiffWriter w;
        const uint32_t third = w.ifd({w.shorts(256, {3})});
        const uint32_t second = w.ifd({w.shorts(256, {2})}, third);
        w.setFirstIFD(w.ifd({w.shorts(256, {1})}, second));
        cases.push_back({"three IFDs in a chain", w.data(), ParseComplete, 3});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.shorts(256, {1}), w.raw(257, 14, 1, 0), w.raw(258, 3, 0, 0)}));
        // Type 14 and a count of 0 are the two invalid entries; the valid one beside them keeps
        // the IFD alive.
        cases.push_back({"invalid entries among valid ones", w.data(), ParseIncomplete, 1});
    }
    {
        TiffWriter w;
        // A count of 0x8000000 shorts is 256 MiB, far more than the data holds, so neither entry
        // is valid and nothing is left of the first IFD.
        w.setFirstIFD(w.ifd({w.raw(257, 14, 1, 0), w.raw(258, 3, 0x8000000, 0)}));
        cases.push_back({"no valid entry", w.data(), ParseFailed, 0});
    }
    {
        TiffWriter w;
        const uint32_t first = w.ifd({w.shorts(256, {1}), w.shorts(257, {1})});
        w.setFirstIFD(first);
        std::vector<uint8_t> bytes = w.data();
        // Keeps the count, the first entry's 12 bytes and half of the second entry, so the
        // announced two entries do not fit.
        bytes.resize(first + 2 + 12 + 6);  // the second entry is cut
        cases.push_back({"first IFD cut inside an entry", bytes, ParseFailed, 0});
    }
    {
        TiffWriter w;
        w.setFirstIFD(0x7FFFFFF0);
        cases.push_back({"first IFD outside the data", w.data(), ParseFailed, 0});
    }
    {
        TiffWriter w;
        const uint32_t exif = w.ifd({w.rational(33434, 1, 250)});
        const uint32_t second = w.ifd({w.shorts(256, {2})});
        w.patch32(w.linkOf(second), exif);  // IFD 1 links to the Exif IFD too
        w.setFirstIFD(w.ifd({w.longs(34665, {exif})}, second));
        // The chain is walked before pointer tags: the Exif IFD becomes IFD 2, and the Exif
        // pointer then finds its target read.
        cases.push_back({"IFD reached by a link and a pointer is read once", w.data(), ParseIncomplete, 3});
    }
    {
        TiffWriter w;
        const uint32_t exif = w.ifd({w.rational(33434, 1, 250)});
        w.setFirstIFD(w.ifd({w.longs(34665, {exif}), w.longs(34665, {exif})}));
        // Both entries hold the same offset. The first reads the IFD, and the second finds it read
        // already and is not given a copy.
        cases.push_back({"second pointer to a read IFD counts as failed", w.data(), ParseIncomplete, 1});
    }
    {
        TiffWriter w;
        std::vector<uint32_t> offsets(257, 0);
        const uint32_t sub = w.ifd({w.shorts(256, {2})});
        std::fill(offsets.begin(), offsets.end(), sub);
        w.setFirstIFD(w.ifd({w.longs(330, offsets)}));
        // All 257 offsets are equal, yet the tag is refused for its count; 256 offsets in one tag
        // are accepted in the test of the IFD limit further down.
        cases.push_back({"SubIFDs with 257 offsets refused", w.data(), ParseIncomplete, 1});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.longs(34665, {0x7FFFFFF0})}));
        // An offset that leaves the data fails the whole parse, while a target inside the data
        // that is no IFD, as in the next row, makes it incomplete.
        cases.push_back({"Exif pointer outside the data", w.data(), ParseFailed, 0});
    }
    {
        TiffWriter w;
        // Six zero bytes read as an IFD with no entries.
        const uint32_t notIFD = w.append(std::string("\0\0\0\0\0\0", 6));
        w.setFirstIFD(w.ifd({w.longs(34954, {notIFD})}));
        cases.push_back({"34954 target failing its pre-check", w.data(), ParseIncomplete, 1});
    }
    {
        TiffWriter w;
        w.setFirstIFD(w.ifd({w.raw(37500, 7, 100, 0x7FFFFFF0)}));
        cases.push_back({"maker note outside the data", w.data(), ParseFailed, 0});
    }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FName);
        Parsed p(c.FBytes);
        EXPECT_EQ(p.FResult, c.FResult);
        // After a failure root() would dereference null, so the pointer itself is checked instead.
        if (c.FResult == ParseFailed)
            EXPECT_EQ(p.FParser.FRoot, nullptr);
        else
            EXPECT_EQ(p.root().FIFDs.size(), c.FTopLevelIFDs);
    }
}

// Entries that fail validation keep their place in FTags, and findTag() still returns them. Code
// that reads a value has to ask isValidEntry() first.
TEST(TiffParser, InvalidEntriesStayInTheTree)
{
    TiffWriter w;
    w.setFirstIFD(w.ifd({w.shorts(256, {1}), w.raw(257, 14, 1, 0), w.raw(258, 3, 0, 0)}));
    Parsed p(w.data());
    ASSERT_EQ(p.FResult, ParseIncomplete);
    ASSERT_EQ(p.root().FIFDs[0]->FTags.size(), 3u);
    EXPECT_FALSE(p.root().FIFDs[0]->FTags[1]->isValidEntry());
    EXPECT_NE(p.root().findTag(258, false), nullptr);
}

TEST(TiffParser, PointerTagsBuildTheTree)
{
    TiffWriter w;
    const uint32_t interop = w.ifd({w.ascii(1, "R98")});
    const uint32_t exif = w.ifd({w.rational(33434, 1, 60), w.longs(40965, {interop})});
    const uint32_t gps = w.ifd({w.ascii(1, "N")});
    const uint32_t subA = w.ifd({w.shorts(256, {6000}), w.shorts(257, {4000})});
    const uint32_t subB = w.ifd({w.shorts(256, {300})});
    const uint32_t typed = w.ifd({w.ascii(305, "typed")});
    const uint32_t ifd1 = w.ifd({w.shorts(256, {160}), w.shorts(257, {120})});
    // The value 700 is an arbitrary tag here; its type 13 alone makes the parser follow it as an
    // IFD pointer.
    w.setFirstIFD(w.ifd({w.ascii(271, "Maker"), w.longs(34665, {exif}), w.longs(34853, {gps}),
                         w.longs(330, {subA, subB}), w.longs(700, {typed}, 13)},
                        ifd1));
    Parsed p(w.data());
    ASSERT_EQ(p.FResult, ParseComplete);
    TiffFile& root = p.root();
    ASSERT_EQ(root.FIFDs.size(), 2u);

    // Non-recursive search from the root sees the top-level tags only.
    EXPECT_NE(root.findTag(271, false), nullptr);
    EXPECT_EQ(root.findTag(33434, false), nullptr);
    TiffTag* exposure = root.findTag(33434, true);
    ASSERT_NE(exposure, nullptr);
    // A tag's parent is an IFD, and parentTagId() names the pointer tag through which that IFD was
    // reached.
    EXPECT_EQ(static_cast<TiffIFD*>(exposure->FParent)->parentTagId(), 34665);
    const TiffTag* interopIndex = root.findTag(1, true);
    ASSERT_NE(interopIndex, nullptr);
    // Tag 1 exists in the interoperability IFD and in the GPS IFD. The search goes down the whole
    // Exif branch before it turns to tag 34853, so the deeper one is found first.
    EXPECT_EQ(static_cast<TiffIFD*>(interopIndex->FParent)->parentTagId(), 40965);  // before GPS

    std::vector<TiffTag*> widths;
    // Tag 256 occurs in the two SubIFDs and in IFD 1.
    EXPECT_EQ(root.findAllTags(256, widths), 3u);

    std::vector<TiffIFD*> ifds;
    root.collectIFDs(ifds);
    // The eight are IFD 0, IFD 1, Exif, interoperability, GPS, the two SubIFDs and the one below
    // tag 700.
    ASSERT_EQ(ifds.size(), 8u);
    EXPECT_EQ(ifds[0]->FOffset, root.FIFDs[0]->FOffset);  // the top level first
    EXPECT_EQ(ifds[1]->FOffset, ifd1);

    TiffTag* subIFDs = root.findTag(330, false);
    ASSERT_EQ(subIFDs->FIFDs.size(), 2u);
    EXPECT_EQ(subIFDs->indexOfChild(subIFDs->FIFDs[1].get()), 1);
    EXPECT_EQ(subIFDs->indexOfChild(root.FIFDs[0].get()), -1);
    EXPECT_EQ(root.findTag(700, false)->FIFDs.size(), 1u);  // any tag of type IFD
}

TEST(TiffParser, ValueReaders)
{
    TiffWriter w(false);
    w.setFirstIFD(w.ifd({w.shorts(258, {8, 16}), w.bytes(271, {'C', 'a', 'n', 'o', 'n', 0, 0, 0}, 2),
                         w.longs(273, {1234}), w.rational(282, 300, 1), w.ascii(305, "Some software"),
                         w.bytes(700, {'a', 'b'}, 1)}));
    Parsed p(w.data());
    ASSERT_EQ(p.FResult, ParseComplete);
    TiffFile& root = p.root();

    const TiffTag* bits = root.findTag(258, false);
    // Two shorts take 4 bytes and so lie in the entry itself.
    ASSERT_FALSE(bits->FValueIsOffset);
    // The arguments are a byte position inside the value and a length, so position 2 is the second
    // short. Position 4 lies just behind the value and throws.
    EXPECT_EQ(bits->read16(bits->getValueData(p.FParser, 2, 2)), 16);
    EXPECT_THROW(bits->getValueData(p.FParser, 4, 1), Utils::DataAccessError);
    // In big-endian order the four value bytes are 0, 8, 0, 16. Getting 8 shows that the type's
    // width is respected; a 32-bit read would give 0x00080010.
    EXPECT_EQ(bits->getInlineNumber(), 8u);

    std::string text;
    ASSERT_TRUE(root.findTag(271, false)->getString(p.FParser, 128, text));
    // The zero bytes that pad the value to 8 are not part of the text.
    EXPECT_EQ(text, "Canon");
    ASSERT_TRUE(root.findTag(305, false)->getString(p.FParser, 4, text));
    // The length passed in is an upper limit, and longer text is cut to it without an error.
    EXPECT_EQ(text, "Some");
    EXPECT_FALSE(root.findTag(273, false)->getString(p.FParser, 128, text));

    uint32_t value = 0;
    EXPECT_TRUE(root.findTag(273, false)->getUInt(p.FParser, value));
    EXPECT_EQ(value, 1234u);
    EXPECT_TRUE(root.findTag(700, false)->getUInt(p.FParser, value));
    // The tag holds two bytes; getUInt() returns the first element.
    EXPECT_EQ(value, uint32_t('a'));
    // The readers do not convert between kinds: a rational is no integer, and a long is neither
    // text nor a rational.
    EXPECT_FALSE(root.findTag(282, false)->getUInt(p.FParser, value));
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    EXPECT_TRUE(root.findTag(282, false)->getRational(p.FParser, numerator, denominator));
    EXPECT_EQ(numerator, 300u);
    EXPECT_EQ(denominator, 1u);
    EXPECT_FALSE(root.findTag(273, false)->getRational(p.FParser, numerator, denominator));
}

TEST(TiffParser, MakerNotes)
{
    // Nikon: "Nikon\0\2\x10\0\0", then a whole big-endian TIFF stream at +10 whose offsets
    // count from its own header.
    TiffWriter nikonStream(false);
    const uint32_t nikonIFD = nikonStream.ifd({nikonStream.ascii(0x0004, "FINE   "), nikonStream.shorts(0x0005, {42})});
    nikonStream.setFirstIFD(nikonIFD);
    std::vector<uint8_t> nikon{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    nikon.insert(nikon.end(), nikonStream.data().begin(), nikonStream.data().end());

    // Olympus: "OLYMPUS\0II\3\0", then an IFD at +12 whose offsets count from the note's start.
    TiffWriter olympus(true, std::string("OLYMPUS\0II\x03\0", 12), true);
    ASSERT_EQ(olympus.ifd({olympus.shorts(0x0005, {42})}), 12u);

    struct Case
    {
        const char* FName;
        std::vector<uint8_t> FNote;
        bool FRead;      ///< the note's IFD is read; it holds tag 5 = 42
        bool FEmbedded;  ///< read as a stream of its own
    };
    const Case cases[] = {
        {"Nikon with a TIFF header at +10", nikon, true, true},
        {"OLYMPUS with offsets relative to the note", olympus.data(), true, true},
        {"FUJIFILM is not followed", std::vector<uint8_t>({'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0, 1, 0}), false, false},
        {"unsupported note", std::vector<uint8_t>(40, 0xEE), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FName);
        TiffWriter w;
        std::vector<uint8_t> note = c.FNote;
        note.resize(std::max<size_t>(note.size(), 64), 0);
        const uint32_t exif = w.ifd({w.bytes(37500, note)});
        w.setFirstIFD(w.ifd({w.longs(34665, {exif})}));
        Parsed p(w.data());
        ASSERT_EQ(p.FResult, ParseComplete);
        TiffTag* makerNote = p.root().findTag(37500, true);
        ASSERT_NE(makerNote, nullptr);
        // A note that is a stream of its own hangs below the tag as a file with IFDs in it; the
        // others that are read put their IFD directly below the tag.
        EXPECT_EQ(makerNote->FFiles.size(), c.FEmbedded ? 1u : 0u);
        if (!c.FRead)
        {
            EXPECT_TRUE(makerNote->FIFDs.empty());
            continue;
        }
        const TiffTag* inner = makerNote->findTag(5, true);
        ASSERT_NE(inner, nullptr);
        uint32_t value = 0;
        EXPECT_TRUE(inner->getUInt(p.FParser, value));
        EXPECT_EQ(value, 42u);
        // Holds for the embedded stream too, so the search for the parent tag passes through the
        // file node.
        EXPECT_EQ(static_cast<const TiffIFD*>(inner->FParent)->parentTagId(), 37500);
    }

    // Out-of-line values of the Nikon stream are found through its own origin.
    {
        TiffWriter w;
        std::vector<uint8_t> note = nikon;
        const uint32_t exif = w.ifd({w.bytes(37500, note)});
        w.setFirstIFD(w.ifd({w.longs(34665, {exif})}));
        Parsed p(w.data());
        const TiffTag* makerNote = p.root().findTag(37500, true);
        const TiffIFD& ifd = *makerNote->FFiles[0]->FIFDs[0];
        EXPECT_EQ(ifd.FOffset, nikonIFD);
        // FOffset counts from the stream's own header. The absolute position adds the place of the
        // note and the 10 bytes in front of that header.
        EXPECT_EQ(ifd.absoluteOffset(), makerNote->FValueOffset + 10 + nikonIFD);
        std::string text;
        // Seven characters and the terminator need 8 bytes, so the text lies outside its entry.
        // The trailing spaces are kept.
        ASSERT_TRUE(makerNote->findTag(4, true)->getString(p.FParser, 128, text));
        EXPECT_EQ(text, "FINE   ");
    }

    // Sony: "SONY DSC \0\0\0", IFD at +12, offsets in the enclosing stream.
    TiffWriter w;
    const uint32_t noteAt = w.append(std::string("SONY DSC \0\0\0", 12));
    const uint32_t sonyIFD = w.ifd({w.shorts(0xB020, {7})});
    ASSERT_EQ(sonyIFD, noteAt + 12);
    // The entry is made from raw numbers so that it points at the note already written. Copying
    // the note elsewhere would break it, because its offsets count in the enclosing stream.
    const uint32_t exif = w.ifd({w.raw(37500, 7, 40, noteAt)});
    w.setFirstIFD(w.ifd({w.longs(34665, {exif})}));
    Parsed p(w.data());
    ASSERT_EQ(p.FResult, ParseComplete);
    const TiffTag* makerNote = p.root().findTag(37500, true);
    ASSERT_EQ(makerNote->FIFDs.size(), 1u);
    EXPECT_EQ(makerNote->FIFDs[0]->FOffset, sonyIFD);
}

/// An Exif JPEG (FF D8 FF E1 len "Exif\0\0" + TIFF) holding the given TIFF stream.
std::vector<uint8_t> exifJpeg(const std::vector<uint8_t>& tiff)
{
    static const uint8_t Head[12] = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    // The result has at least 24 bytes, with zeros behind a short stream. The segment length at
    // bytes 4 and 5 stays 0.
    std::vector<uint8_t> bytes(std::max<size_t>(12 + tiff.size(), 24), 0);
    std::copy(Head, Head + 12, bytes.begin());
    std::copy(tiff.begin(), tiff.end(), bytes.begin() + 12);
    return bytes;
}

TEST(TiffParser, EmbeddedExifJPEGInATag)
{
    TiffWriter inner;
    inner.setFirstIFD(inner.ifd({inner.ascii(272, "Inner model")}));
    TiffWriter w;
    // The entry needs the JPEG's position before the IFD is written, so it is worked out: 8 for
    // the header plus 18 for an IFD of one entry is 26. The two zero bytes put the JPEG at 28,
    // which the assertion below confirms.
    const uint32_t jpegAt = w.size() + 2 + 12 + 4;  // right behind IFD 0, which is written first
    w.setFirstIFD(w.ifd({w.raw(46, 7, static_cast<uint32_t>(exifJpeg(inner.data()).size()), jpegAt + 2)}));
    w.append(std::string("\0\0", 2));
    ASSERT_EQ(w.append(exifJpeg(inner.data())), jpegAt + 2);
    Parsed p(w.data());
    ASSERT_EQ(p.FResult, ParseComplete);
    TiffTag* tag = p.root().findTag(46, false);
    ASSERT_EQ(tag->FFiles.size(), 1u);
    // The base is the TIFF header inside the JPEG, behind 12 bytes of JPEG and Exif start: 28 + 12
    // = 40.
    EXPECT_EQ(tag->FFiles[0]->FBaseOffset, jpegAt + 2 + 12);
    std::string model;
    ASSERT_TRUE(p.root().findTag(272, true)->getString(p.FParser, 128, model));
    EXPECT_EQ(model, "Inner model");
}

TEST(TiffParser, EmbeddedStreamsNestAtMostFourDeep)
{
    // Each stream's IFD 0 holds a tag 46 with an Exif JPEG whose TIFF does the same again.
    std::vector<uint8_t> stream;
    // Builds from the inside out: level 0 is the innermost stream and has no tag 46, and level 7
    // is the one parsed. That makes seven embedded streams, more than are followed.
    for (int level = 0; level < 8; ++level)
    {
        TiffWriter w;
        std::vector<TiffWriter::Entry> entries{w.shorts(256, {static_cast<uint32_t>(level)})};
        if (!stream.empty())
            entries.push_back(w.bytes(46, exifJpeg(stream)));
        w.setFirstIFD(w.ifd(entries));
        stream = w.data();
    }
    Parsed p(stream);
    ASSERT_EQ(p.FResult, ParseComplete);
    int depth = 0;
    // Goes down one stream per round and stops at the first tag 46 without a file below it.
    // Reaching the limit is no error, as the parse is still complete.
    for (const TiffNode* node = &p.root(); node;)
    {
        const TiffTag* tag = node->findTag(46, false);
        if (!tag || tag->FFiles.empty())
            break;
        node = tag->FFiles[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, 4);
}

TEST(TiffParser, NestedIFDsStopAtTheNestingLimit)
{
    // IFD -> SubIFD -> SubIFD ... 40 levels deep.
    TiffWriter w;
    uint32_t below = w.ifd({w.shorts(256, {40})});
    // Each round wraps the IFD written before it, so the last one, with the value 1, becomes IFD
    // 0.
    for (int level = 39; level > 0; --level)
        below = w.ifd({w.shorts(256, {static_cast<uint32_t>(level)}), w.longs(330, {below})});
    w.setFirstIFD(below);
    Parsed p(w.data());
    EXPECT_EQ(p.FResult, ParseIncomplete);
    // The top-level IFD counts as 1 in depthOfIFDs() but not as nesting, hence the + 1. Unlike the
    // limit for embedded streams, this one makes the parse incomplete.
    EXPECT_EQ(depthOfIFDs(p.root()), TiffParser::Limits::MaxNesting + 1);
}

TEST(TiffParser, OneTreeHoldsABoundedNumberOfIFDs)
{
    // 17 SubIFDs tags of 256 offsets each: more distinct IFDs than one tree may hold.
    TiffWriter w;
    std::vector<TiffWriter::Entry> entries;
    // Makes 17 * 256 = 4352 different IFDs. They are spread over several tags because a single one
    // with more than 256 offsets would be refused as a whole.
    for (int tag = 0; tag < 17; ++tag)
    {
        std::vector<uint32_t> offsets;
        for (int i = 0; i < 256; ++i)
            offsets.push_back(w.ifd({w.shorts(256, {static_cast<uint32_t>(i)})}));
        entries.push_back(w.longs(330, offsets));
    }
    w.setFirstIFD(w.ifd(entries));
    Parsed p(w.data());
    EXPECT_EQ(p.FResult, ParseIncomplete);
    std::vector<TiffIFD*> ifds;
    p.root().collectIFDs(ifds);
    // The tree is filled exactly up to the limit, and what was read before it stays usable.
    EXPECT_EQ(ifds.size(), TiffParser::Limits::MaxIFDs);
}

TEST(TiffParser, TrailingChainFoundWhereTheKnownDataEnds)
{
    TiffWriter w;
    const std::vector<uint8_t> strip(100, 0x55);
    const uint32_t first = w.ifd({w.longs(273, {0}), w.longs(279, {100})});
    const uint32_t stripAt = w.append(strip);
    // The strip lies behind the IFD, so its offset is filled in later. StripOffsets is the first
    // entry: 2 bytes of entry count, then 8 bytes of tag, type and count in front of its value.
    w.patch32(first + 2 + 8, stripAt);  // StripOffsets' inline value
    w.setFirstIFD(first);
    const uint32_t trailing = w.ifd({w.shorts(256, {9})});
    ASSERT_EQ(trailing, stripAt + 100);
    Parsed p(w.data());
    ASSERT_EQ(p.FResult, ParseComplete);
    // The link of IFD 0 is 0, so the second IFD can be found just by looking at the place where
    // the strip ends.
    ASSERT_EQ(p.root().FIFDs.size(), 2u);
    EXPECT_EQ(p.root().FIFDs[1]->FOffset, trailing);
    EXPECT_EQ(p.FParser.computeFileEnd(), trailing + 2 + 12 + 4);
}

TEST(TiffParser, ImageDataEnd)
{
    struct Case
    {
        const char* FName;
        // The lambdas below capture nothing and so convert to this plain function pointer, which
        // is what single() takes.
        std::vector<TiffWriter::Entry> (*FEntries)(TiffWriter&);
        uint32_t FEnd;
    };
    // The result is the largest offset plus length. In the first row the ends are 1010, 5020 and
    // 7000, so the last strip wins. Pairs that cannot be matched give 0, and a single strip whose
    // end passes 32 bits is skipped while the others still count.
    const Case cases[] = {
        {"strips", [](TiffWriter& w) { return std::vector{w.longs(273, {1000, 5000, 3000}), w.longs(279, {10, 20, 4000})}; }, 7000},
        {"strips of unequal counts", [](TiffWriter& w) { return std::vector{w.longs(273, {1000, 5000}), w.longs(279, {10})}; }, 0},
        {"short strip counts", [](TiffWriter& w) { return std::vector{w.longs(273, {1000}), w.shorts(279, {500})}; }, 1500},
        {"strip end past 4 GiB left out", [](TiffWriter& w) { return std::vector{w.longs(273, {0xFFFFFF00, 100}), w.longs(279, {0x200, 5})}; }, 105},
        {"8-byte elements", [](TiffWriter& w) {
             TiffWriter::Entry offsets = w.bytes(273, {0, 0, 0, 0, 0, 0, 0, 0}, 12);
             // w.bytes() counted eight bytes, but type 12 has 8-byte elements, so the count
             // becomes 1 and the value is replaced with one 64-bit number. The end is 10000 + 24 =
             // 10024.
             offsets.FCount = 1;
             offsets.FValue = {0x10, 0x27, 0, 0, 0, 0, 0, 0};  // 10000, little-endian
             return std::vector{offsets, w.longs(279, {24})}; }, 10024},
        {"tiles", [](TiffWriter& w) { return std::vector{w.longs(324, {100, 200}), w.longs(325, {50, 60})}; }, 260},
        {"tiles of different types", [](TiffWriter& w) { return std::vector{w.longs(324, {100, 200}), w.shorts(325, {50, 60})}; }, 0},
        {"thumbnail", [](TiffWriter& w) { return std::vector{w.longs(513, {2000}), w.longs(514, {345})}; }, 2345},
        {"hostile strip count", [](TiffWriter& w) { return std::vector{w.raw(273, 4, 100000000, 64), w.raw(279, 4, 100000000, 64)}; }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FName);
        Parsed p(single(c.FEntries));
        ASSERT_NE(p.FResult, ParseFailed);
        EXPECT_EQ(p.FParser.computeImageDataEnd(), c.FEnd);
    }
}

TEST(TiffParser, ParserAtAnOffsetOfItsView)
{
    TiffWriter w;
    w.setFirstIFD(w.ifd({w.ascii(271, "Offset make")}));
    // The 300 zero bytes in front hold no header. Offsets in the stream count from position 300,
    // so offset 8 is position 308 of the view, and size() leaves the bytes in front out.
    std::vector<uint8_t> bytes(300, 0);
    bytes.insert(bytes.end(), w.data().begin(), w.data().end());
    Parsed p(bytes, 300);
    ASSERT_EQ(p.FResult, ParseComplete);
    std::string make;
    ASSERT_TRUE(p.root().findTag(271, false)->getString(p.FParser, 128, make));
    EXPECT_EQ(make, "Offset make");
    EXPECT_EQ(p.FParser.absolutePosition(8), 308u);
    EXPECT_EQ(p.FParser.size(), w.size());
}

}  // namespace
