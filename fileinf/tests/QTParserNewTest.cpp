// The QuickTime/MP4 parser on atoms built byte by byte: the top-level walk and its refusals,
// the tree and its limits, metadata and type rules, and the two detached layouts.

#include "FileInf/QTParserNew.h"

#include "FileInf/QTAtomTypes.h"
#include "MemoryView.h"
#include "QTBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace QTParserNewTests
{
namespace
{

using namespace FileInf;
using namespace KxTest::QT;
using KxTest::ByteBuilder;
using KxTest::MemoryView;

// All three requests at once. Even though the file size is asked for, parse() expects FFileSize to
// stay 0: these tests read the size of a movie from its extents instead.
constexpr EParseFlags kAll = ParseDetails | ParseFileType | ParseFileSize;

// What one run leaves behind. The movie is moved out of the parser, so the tests look at atoms and
// ask for their positions after both the parser and its view are gone.
struct Parsed
{
    EParseResult FResult;
    QTMovieInfo FMovie;
    EFileType FType;
};

// Runs a fresh parser over the bytes with just the listed options set, so a test that names a
// detached option does not get Contiguous as well. A refused file does not fail here; the caller
// judges FResult.
Parsed parse(const Bytes& bytes, std::initializer_list<QTParserNew::EOption> options = {QTParserNew::Contiguous},
             uint32_t blockSize = 1)
{
    MemoryView view(bytes, blockSize);
    QTParserNew parser(&view);
    for (auto option : options)
        parser.setOption(option);
    const EParseResult result = parser.run(kAll);
    EXPECT_EQ(parser.FFileSize, 0u);
    return {result, std::move(parser.FMovieInfo), parser.FFileType};
}

// Lists the identifiers in the order of FTopLevelAtoms, which is the order in the logical file.
// With a detached header the "mdat" therefore comes last even when it lies first in the view.
std::vector<std::string> topLevelTypes(const QTMovieInfo& movie)
{
    std::vector<std::string> types;
    for (const auto& atom : movie.FTopLevelAtoms)
        types.push_back(atom->FIdentifier);
    return types;
}

// Each pair is a begin and an end position in the view, with the end not included: a file of 51024
// bytes at the start reads as {0, 51024}.
std::vector<std::pair<uint64_t, uint64_t>> extents(const QTMovieInfo& movie)
{
    std::vector<std::pair<uint64_t, uint64_t>> list;
    for (const auto& e : movie.FExtents)
        list.emplace_back(e.begin(), e.end());
    return list;
}

// Takes the size of the whole atom, header included, so that the sizes in a test add up to
// positions. It must be at least 8, since a smaller value would wrap around in the subtraction.
Bytes bodyOfSize(size_t totalAtomSize) { return Bytes(totalAtomSize - 8, 0); }

TEST(QTParserNew, ContiguousFileIsOneExtentAndJunkBehindIsLeftOut)
{
    // The sizes are 24 + 1000 + 50000 = 51024. The zeros in "moov" form no tracks, so the type
    // expected below comes from the brands alone.
    const Bytes file = join({atom("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 0, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'}),
                             atom("moov", bodyOfSize(1000)), atom("mdat", bodyOfSize(50000))});
    ASSERT_EQ(file.size(), 51024u);
    // Read as an atom header, the text has the size "junk" (0x6A756E6B, far past the view's end)
    // and the type " tha", which has a letter behind a space. Either is enough to end the walk at
    // 51024.
    ByteBuilder device;
    device.bytes(file).text("junk that is no atom").fill(3000, 0xEE);
    const Parsed parsed = parse(device);
    EXPECT_EQ(parsed.FResult, ParseComplete);
    EXPECT_EQ(topLevelTypes(parsed.FMovie), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    EXPECT_EQ(extents(parsed.FMovie), (std::vector<std::pair<uint64_t, uint64_t>>{{0, 51024}}));
    EXPECT_EQ(parsed.FMovie.FExtents.sum(), 51024u);
    EXPECT_EQ(parsed.FType, ftMP4);
}

TEST(QTParserNew, TopLevelWalkStopsWhereTheFileCannotContinue)
{
    // A complete movie of 16 + 100 + 200 = 316 bytes. Most cases append to it, so whatever follows
    // can only add atoms or end the walk.
    const Bytes head = join({ftyp("isom"), atom("moov", bodyOfSize(100)), atom("mdat", bodyOfSize(200))});
    const Bytes moof = atom("moof", bodyOfSize(24));
    struct Case
    {
        const char* FName;
        Bytes FFile;
        std::vector<std::string> FAtoms;
    };
    // An atom that cannot belong to the file ends the walk without failing the parse. A second
    // "mdat" is taken only behind an empty one or behind a "moof". After the atom of size 2 a
    // valid "free" follows and must not be listed: the walk does not search for a new start. A
    // size field of 1 announces a 64-bit size behind the type, which makes the header 16 bytes
    // long, so a 64-bit size of 8 is refused.
    const Case cases[] = {
        {"second ftyp", join({head, ftyp("isom")}), {"ftyp", "moov", "mdat"}},
        {"second moov", join({head, atom("moov", bodyOfSize(100))}), {"ftyp", "moov", "mdat"}},
        {"second mdat", join({head, atom("mdat", bodyOfSize(64))}), {"ftyp", "moov", "mdat"}},
        {"mdat after an empty mdat",
         join({ftyp("isom"), atom("moov", bodyOfSize(100)), atom("mdat"), atom("mdat", bodyOfSize(64))}),
         {"ftyp", "moov", "mdat", "mdat"}},
        {"fragments", join({head, moof, atom("mdat", bodyOfSize(64)), moof, atom("mdat", bodyOfSize(64))}),
         {"ftyp", "moov", "mdat", "moof", "mdat", "moof", "mdat"}},
        {"atom past the view's end", join({head, Bytes{0, 0, 0x10, 0, 'f', 'r', 'e', 'e'}, Bytes(100, 0)}),
         {"ftyp", "moov", "mdat"}},
        {"atom smaller than its header", join({head, Bytes{0, 0, 0, 2, 'f', 'r', 'e', 'e'}, atom("free")}),
         {"ftyp", "moov", "mdat"}},
        {"64-bit size below 16", join({head, Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 8}}),
         {"ftyp", "moov", "mdat"}},
        {"64-bit size", join({head, atom64("free", Bytes(10, 0))}), {"ftyp", "moov", "mdat", "free"}},
        // Only the 8 header bytes need to exist: the last atom may end exactly at the view's end.
        {"8-byte atom at the very end", join({head, atom("free")}), {"ftyp", "moov", "mdat", "free"}},
    };
    for (const Case& c : cases)
    {
        const Parsed parsed = parse(c.FFile);
        EXPECT_EQ(parsed.FResult, ParseComplete) << c.FName;
        EXPECT_EQ(topLevelTypes(parsed.FMovie), c.FAtoms) << c.FName;
        // In a contiguous file that starts at 0 the extents cover exactly the listed atoms, so a
        // refused atom must not add to their sum.
        EXPECT_EQ(parsed.FMovie.FExtents.sum(), parsed.FMovie.logicalEnd()) << c.FName;
    }
}

TEST(QTParserNew, RefusedStarts)
{
    const Bytes moov = atom("moov", bodyOfSize(100));
    const Bytes mdat = atom("mdat", bodyOfSize(100));
    struct Case
    {
        const char* FName;
        Bytes FFile;
        // An initializer_list does not own its elements. The array behind it lives as long as
        // `cases` because the list is initialised in place as a member of that aggregate; copies
        // kept for longer would dangle.
        std::initializer_list<QTParserNew::EOption> FOptions;
    };
    // Here the parse itself fails, unlike an atom refused behind a complete movie. "moov" and
    // "mdat" side by side are still refused when just the two detached options are set, so neither
    // of them implies Contiguous.
    const Case cases[] = {
        {"free first", join({atom("free"), moov, mdat}), {QTParserNew::Contiguous}},
        {"no media without a detached option", join({ftyp("isom"), moov}), {QTParserNew::Contiguous}},
        {"no header without a detached option", join({mdat, atom("free")}), {QTParserNew::Contiguous}},
        {"contiguous not enabled", join({moov, mdat}), {QTParserNew::DetachedMdatBack, QTParserNew::DetachedMdatFront}},
        {"neither header nor media", join({atom("skip"), atom("free")}), {QTParserNew::Contiguous}},
        {"empty view", Bytes{}, {QTParserNew::Contiguous}},
        {"invalid first atom", Bytes{0, 0, 0, 0, 'm', 'o', 'o', 'v', 0, 0, 0, 0}, {QTParserNew::Contiguous}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.FFile, c.FOptions).FResult, ParseFailed) << c.FName;
}

TEST(QTParserNew, AtomIdentifiers)
{
    using QTAtomTypes::fourCC;
    // Identifiers are compared as big-endian numbers: "moov" is 0x6D6F6F76, and setting the high
    // bit of its last byte gives the refused 0x6D6F6FF6. A leading 0xA9 is not accepted in
    // general, as the first two rows show.
    const std::pair<uint32_t, bool> cases[] = {
        {0xA9666D74, true},        // 0xA9 "fmt"
        {0xA96E616D, false},       // 0xA9 "nam"
        {fourCC("ab c"), false},   // a non-space after a space
        {fourCC("ab  "), true},
        {fourCC("    "), true},
        {fourCC("moov"), true},
        {fourCC("3gp4"), true},
        {fourCC("mo-v"), false},
        {0x6D6F6FF6, false},       // high bit set
        {0, false},
    };
    for (const auto& [id, valid] : cases)
        EXPECT_EQ(QTParserNew::isValidAtomId(id), valid) << std::hex << id;
}

TEST(QTParserNew, TypeFromBrandsAndTracks)
{
    // Gives each wanted kind its own track holding nothing but a media handler, which is enough
    // for the parser to tell video from audio.
    const auto moov = [](bool video, bool audio) {
        Bytes tracks;
        if (video)
            tracks = join({tracks, atom("trak", atom("mdia", hdlr("vide")))});
        if (audio)
            tracks = join({tracks, atom("trak", atom("mdia", hdlr("soun")))});
        return atom("moov", tracks);
    };
    struct Case
    {
        std::string FMajor;
        std::vector<std::string> FCompatible;
        bool FVideo, FAudio;
        EFileType FType;
    };
    // The tracks decide for a plain "mp42": audio alone gives M4A, video alone M4V, both or
    // neither MP4. More specific brands win over the tracks, so "m4a " stays M4A with a video
    // track present. An order among the brands shows where a major brand lists "3gp5" as
    // compatible and still keeps its own type. An empty major brand stands for a file without
    // "ftyp", which counts as QuickTime.
    const Case cases[] = {
        {"isom", {"3gp4"}, true, true, ft3GP},  // the 3gp rule comes before isom
        {"3gp5", {}, true, true, ft3GP},
        {"3g2a", {"3gp5"}, true, true, ft3G2},
        {"k3g1", {"3gp5"}, true, true, ftSKM},
        {"mp42", {"isom"}, true, true, ftMP4},
        {"mp42", {}, false, true, ftM4A},
        {"mp42", {}, true, false, ftM4V},
        {"mp42", {}, false, false, ftMP4},
        {"M4A ", {"M4A ", "mp42", "isom"}, false, true, ftM4A},
        {"avc1", {}, true, true, ftMP4},
        {"m4a ", {}, true, true, ftM4A},
        {"msnv", {}, true, true, ftMSNV},
        {"qt  ", {}, true, true, ftMOV},
        {"", {}, true, true, ftMOV},
    };
    for (const Case& c : cases)
    {
        Bytes file = join({moov(c.FVideo, c.FAudio), atom("mdat")});
        if (!c.FMajor.empty())
        {
            // The body is written by hand because ftyp() takes an initializer_list, which cannot
            // be made from the vector in the table.
            ByteBuilder body;
            body.text(c.FMajor).be32(0);
            for (const auto& b : c.FCompatible)
                body.text(b);
            file = join({atom("ftyp", body), file});
        }
        const Parsed parsed = parse(file);
        ASSERT_EQ(parsed.FResult, ParseComplete) << c.FMajor;
        EXPECT_EQ(parsed.FType, c.FType) << c.FMajor;
    }
    // This file lists no compatible brands, yet the set must hold "qt  ". Other major brands are
    // not added that way: the "mp42" file at the end of this test expects only brands from its
    // list.
    const Parsed qt = parse(join({ftyp("qt  "), moov(true, false), atom("mdat")}));
    EXPECT_EQ(qt.FMovie.FMajorBrand, "qt  ");
    EXPECT_EQ(qt.FMovie.FCompatibleBrands.count("qt  "), 1u);

    // A brand that is no identifier is dropped; the minor version is not a brand.
    ByteBuilder odd;
    // The fields are, in order, the major brand (no identifier), the minor version (which happens
    // to read "mp41"), and two compatible brands, of which "is m" has a letter behind a space.
    // Only "3gp6" is left to decide the type.
    odd.be32(0xFFFFFFFF).text("mp41").text("is m").text("3gp6");
    const Parsed dropped = parse(join({atom("ftyp", odd), moov(true, true), atom("mdat")}));
    EXPECT_EQ(dropped.FMovie.FMajorBrand, "");
    EXPECT_EQ(dropped.FMovie.FCompatibleBrands, (std::set<std::string>{"3gp6"}));
    EXPECT_EQ(dropped.FType, ft3GP);

    // A file-type atom of 64 MiB: only its first 1024 brands are read.
    ByteBuilder huge;
    huge.text("mp42").be32(0).text("mp41");
    // Pads the body to exactly 64 MiB; the next two lines swap its last four bytes for "3gp6", so
    // the size stays the same. That brand is then number 16,777,214 in the list. If it were read,
    // the type would be 3GP and not MP4. The padding is itself a valid brand of four spaces and
    // shows up once in the set.
    huge.fill((64 << 20) - huge.size(), 0x20);
    huge.FBytes.resize(huge.size() - 4);
    huge.text("3gp6");
    const Parsed capped = parse(join({atom("ftyp", huge), moov(true, true), atom("mdat")}));
    EXPECT_EQ(capped.FMovie.FCompatibleBrands, (std::set<std::string>{"mp41", "    "}));
    EXPECT_EQ(capped.FType, ftMP4);
}

TEST(QTParserNew, MovieMetadata)
{
    struct Case
    {
        const char* FName;
        Bytes FMvhd;
        uint64_t FCreationUS;
        float FDuration;
    };
    ByteBuilder v1;
    // Version 1 has 64-bit times and a 64-bit duration around a 32-bit time scale. The duration is
    // 54300 units at 600 per second, which is 90.5 seconds.
    v1.u8(1).fill(3).be64(3000000000ull).be64(0).be32(600).be64(600 * 90 + 300).fill(80);
    // The header counts seconds from 1904, which is 2082844800 seconds before 1970: 3000000000 -
    // 2082844800 = 917155200, and in microseconds 917155200000000. Times before 1970 become 0 and
    // do not wrap. A time scale of 0 gives a duration of 0, so there must be no division by it.
    const Case cases[] = {
        // The modification time stands in for a creation time of 0.
        {"version 0", mvhd(0, 3000000000u, 1000, 12345), 917155200000000ull, 12.345f},
        {"times before 1970", mvhd(1000, 2000, 0, 5), 0, 0.0f},
        {"version 1", atom("mvhd", v1), 917155200000000ull, 90.5f},
    };
    for (const Case& c : cases)
    {
        // The three tracks are 0x0, 640x0 and 320x480, so the width has to come from the second
        // and the height from the third. In the third track the "alis" data handler stands between
        // the media handler and the sample description. Keeping just the last handler seen would
        // lose the audio values.
        const Bytes file = join({ftyp("mp42"),
                                 atom("moov", join({c.FMvhd, atom("trak", join({tkhd(0, 0), atom("mdia", hdlr("soun"))})),
                                                    atom("trak", join({tkhd(640, 0), atom("mdia", hdlr("vide"))})),
                                                    atom("trak", join({tkhd(320, 480), atom("mdia", join({hdlr("soun"),
                                                                        atom("minf", join({hdlr("alis", "dhlr"), atom("stbl", stsdSound(2, 44100))}))}))}))})),
                                 atom("mdat")});
        const Parsed parsed = parse(file);
        ASSERT_EQ(parsed.FResult, ParseComplete) << c.FName;
        EXPECT_EQ(parsed.FMovie.FCreationTime.unixTimeUS(), c.FCreationUS) << c.FName;
        EXPECT_FLOAT_EQ(parsed.FMovie.FDuration, c.FDuration) << c.FName;
        // The first non-zero width and height, each on its own.
        EXPECT_EQ(parsed.FMovie.FWidth, 640u);
        EXPECT_EQ(parsed.FMovie.FHeight, 480u);
        // The data handler inside "minf" does not hide the media handler's "soun".
        EXPECT_EQ(parsed.FMovie.FAudioChannels, 2u);
        EXPECT_EQ(parsed.FMovie.FAudioSampleRate, 44100u);
        EXPECT_TRUE(parsed.FMovie.FHasAudio && parsed.FMovie.FHasVideo);
    }

    // Metadata that runs past the view's end fails the parse.
    Bytes cut = join({ftyp("mp42"), atom("mdat"), Bytes{0, 0, 0, 16, 'm', 'o', 'o', 'v', 0, 0, 0, 8, 'm', 'v', 'h', 'd'}});
    // Both atoms are whole by their sizes, but "mvhd" is a bare header that ends with the view, so
    // reading its fields fails. "moov" has to come last here; otherwise there would be bytes
    // behind it to read.
    EXPECT_EQ(parse(cut).FResult, ParseFailed);
}

TEST(QTParserNew, TreePositionsAndMetaWithVersionWord)
{
    const Bytes file = join({ftyp("isom"),
                             atom("moov", join({atom("udta", atom("meta", join({Bytes(4, 0), hdlr("mdir")}))),
                                                atom("trak", atom("mdia", atom("minf", atom("stbl"))))})),
                             atom("mdat", bodyOfSize(40))});
    const Parsed parsed = parse(file);
    ASSERT_EQ(parsed.FResult, ParseComplete);
    const auto& moov = parsed.FMovie.FTopLevelAtoms[1];
    ASSERT_EQ(moov->FChildren.size(), 2u);
    const auto& meta = moov->FChildren[0]->FChildren.at(0);
    EXPECT_EQ(meta->FIdentifier, "meta");
    EXPECT_TRUE(meta->FChildren.empty());  // its version word reads as a child of size 0
    const auto& stbl = moov->FChildren[1]->FChildren.at(0)->FChildren.at(0)->FChildren.at(0);
    EXPECT_EQ(stbl->FIdentifier, "stbl");
    // FPositionInParentNode counts from the start of the parent atom, its 8-byte header included,
    // so adding it to the parent's position gives the child's. From "trak" down to "stbl" there
    // are three headers, "trak", "mdia" and "minf", which makes 24 bytes.
    const uint64_t trakAt = moov->positionInParserView() + moov->FChildren[1]->FPositionInParentNode;
    EXPECT_EQ(stbl->positionInParserView(), trakAt + 24);
    EXPECT_EQ(stbl->positionInLogicalFile(), stbl->positionInParserView());
    // The field is left at 0 in a nested atom; its place is found through positionInParserView(),
    // which the lines above compare.
    EXPECT_EQ(stbl->FPositionInParserView, 0u);
}

// Crafted nesting and atom runs end at the limits (their cost is measured in bench/).
TEST(QTParserNew, HostileStructuresEndQuickly)
{
    // Containers nested 100,000 deep: "udta" inside "udta" ...
    constexpr uint32_t kDepth = 100000;
    // The headers are written straight into one buffer of 800,000 bytes. Nesting calls of atom()
    // would copy the growing body once per level.
    Bytes nested(size_t{8} * kDepth);
    for (uint32_t i = 0; i < kDepth; ++i)
    {
        // Each container reaches to the end of the buffer: the outermost has size 800000, the
        // innermost 8, a bare header.
        const uint32_t size = 8 * (kDepth - i);
        ByteBuilder h;
        h.be32(size).text(i == 0 ? "moov" : "udta");
        std::copy(h.FBytes.begin(), h.FBytes.end(), nested.begin() + 8 * i);
    }
    const Parsed deep = parse(join({nested, atom("mdat")}));
    EXPECT_EQ(deep.FResult, ParseComplete);
    // Every container holds a single child, so following the first child visits the whole tree.
    // The count starts below "moov", and the parse still completes although the deeper levels are
    // cut off.
    uint32_t levels = 0;
    for (const QuickTimeAtomInfo* node = deep.FMovie.FTopLevelAtoms[0].get(); !node->FChildren.empty();
         node = node->FChildren[0].get())
        ++levels;
    EXPECT_EQ(levels, QTParserNew::kMaxNestingDepth);

    // A run of 2-byte atoms: the first one ends the walk.
    Bytes tiny = join({ftyp("isom"), atom("moov"), atom("mdat")});
    for (int i = 0; i < 100000; ++i)
        tiny.insert(tiny.end(), {0, 0, 0, 2, 'f', 'r', 'e', 'e'});
    const Parsed run = parse(tiny);
    EXPECT_EQ(run.FMovie.FTopLevelAtoms.size(), 3u);
}

TEST(QTParserNew, NodeLimitEndsTheWalk)
{
    Bytes file = join({ftyp("isom"), atom("moov"), atom("mdat")});
    ByteBuilder frees;
    // With the three atoms in front this makes kMaxNodes + 3 atoms, so the last three must be
    // missing. The empty "moov" has no children that would use up nodes.
    for (uint64_t i = 0; i < QTParserNew::kMaxNodes; ++i)
        frees.be32(8).text("free");
    file = join({file, frees});
    const Parsed parsed = parse(file);
    ASSERT_EQ(parsed.FResult, ParseComplete);
    EXPECT_EQ(parsed.FMovie.FTopLevelAtoms.size(), QTParserNew::kMaxNodes);
}

// ---- Sample tables -------------------------------------------------------------------------

struct Expansion
{
    // What collectVideoSampleLocations() returned. True does not promise any samples: a table over
    // the sample limit gives true with an empty list.
    bool FOk;
    QTSampleLocations FSamples;
};

// Expands a table whose stbl holds the given atoms (laid out after a small prefix).
Expansion expand(const Bytes& stblChildren)
{
    // The "mdat" is empty, and the chunk offsets used by the tests, some beyond 4 GiB, mostly lie
    // outside this file. Expanding needs the tables alone, not the samples they point to.
    const Bytes file = join({atom("moov", videoTrak(stblChildren)), atom("mdat")});
    MemoryView view(file, 1);
    QTParserNew parser(&view);
    parser.setOption(QTParserNew::Contiguous);
    // The run has to come first, since it fills the FMovieInfo in which the sample tables are then
    // looked up. The view must still exist at that point, because the table entries are read
    // through it.
    EXPECT_EQ(parser.run(kAll), ParseComplete);
    Expansion result;
    result.FOk = parser.collectVideoSampleLocations(parser.FMovieInfo, result.FSamples);
    return result;
}

TEST(QTParserNew, SampleToChunkRuns)
{
    // A run holds until the next one begins: chunks 1 and 2 have 10 samples each, chunks 3 and 4
    // have 5 each, 30 in all. The cases below use one sample fewer and one more than that.
    const Bytes runs = stsc({{1, 10}, {3, 5}});
    const Bytes chunks = stco({1000, 5000, 9000, 13000});
    {
        const Expansion e = expand(join({stsz(100, 30), runs, chunks}));
        ASSERT_TRUE(e.FOk);
        ASSERT_EQ(e.FSamples.FOffsets.size(), 30u);
        EXPECT_EQ(e.FSamples.FOffsets[0], 1000u);
        // Sample 11 is the second one in the second chunk: 5000 + 100.
        EXPECT_EQ(e.FSamples.FOffsets[11], 5100u);
        EXPECT_EQ(e.FSamples.FOffsets[20], 9000u);
        EXPECT_EQ(e.FSamples.FOffsets[29], 13400u);
        EXPECT_EQ(e.FSamples.FEnd, 13500u);
    }
    {
        // 29 samples: chunk 3 is clamped and the expansion still succeeds.
        const Expansion e = expand(join({stsz(100, 29), runs, chunks}));
        ASSERT_TRUE(e.FOk);
        EXPECT_EQ(e.FSamples.FOffsets.size(), 29u);
        // The chunk at 13000 gives only four of its five samples, so the end is 13000 + 4 * 100.
        EXPECT_EQ(e.FSamples.FEnd, 13400u);
    }
    // 31 samples: the runs are used up with one sample left.
    EXPECT_FALSE(expand(join({stsz(100, 31), runs, chunks})).FOk);
    // A first run that does not start at chunk 1.
    EXPECT_FALSE(expand(join({stsz(100, 30), stsc({{2, 10}, {3, 5}}), chunks})).FOk);
    // One sample per chunk with more chunks than samples.
    EXPECT_FALSE(expand(join({stsz(4, 2), stsc({{1, 1}}), stco({8, 16, 24})})).FOk);
    // Listed sizes, and 64-bit chunk offsets.
    {
        const Expansion e = expand(join({stsz(0, 3, {10, 20, 30}), stsc({{1, 2}, {2, 1}}), co64({uint64_t(1) << 33, 50})}));
        ASSERT_TRUE(e.FOk);
        EXPECT_EQ(e.FSamples.FOffsets, (std::vector<uint64_t>{uint64_t(1) << 33, (uint64_t(1) << 33) + 10, 50}));
        // FEnd is the end of the last sample in the list, 50 + 30, not the highest end: the first
        // chunk reaches 2^33 + 30.
        EXPECT_EQ(e.FSamples.FEnd, 80u);
    }
}

// Tables of thousands of entries are read a piece at a time; entries straddle the view's
// 4 KiB segments on the way.
TEST(QTParserNew, LargeTables)
{
    for (const uint32_t perChunk : {1u, 3u})
    {
        // Divisible by both values of perChunk, so the last chunk is full and the chunk count has
        // no remainder.
        constexpr uint32_t kSamples = 3000;
        std::vector<uint32_t> sizes;
        std::vector<uint64_t> chunks;
        for (uint32_t i = 0; i < kSamples; ++i)
            sizes.push_back(10 + i % 7);
        // Offsets above 4 GiB show a loss of the upper 32 bits, and the distance of 100000 keeps
        // the chunks apart, as three samples take 48 bytes at most.
        for (uint32_t c = 0; c < kSamples / perChunk; ++c)
            chunks.push_back((uint64_t(1) << 32) + 100000ull * c);
        // An 11-byte atom first shifts the tables off 4-byte alignment.
        const Expansion e = expand(join({atom("free", Bytes(3, 0)), stsz(0, kSamples, sizes),
                                         stsc({{1, perChunk}}), co64(chunks)}));
        ASSERT_TRUE(e.FOk) << perChunk;
        ASSERT_EQ(e.FSamples.FOffsets.size(), kSamples);
        for (uint32_t i = 0; i < kSamples; ++i)
        {
            // Recomputes the offset on its own: the start of the chunk plus the sizes of the
            // samples before this one in the same chunk. With three per chunk, sample 5 lies in
            // chunks[1], which begins with sample 3, so 13 + 14 = 27 is added.
            uint64_t expected = chunks[i / perChunk];
            for (uint32_t j = i / perChunk * perChunk; j < i; ++j)
                expected += sizes[j];
            ASSERT_EQ(e.FSamples.FOffsets[i], expected) << perChunk << " " << i;
        }
        EXPECT_EQ(e.FSamples.FEnd, e.FSamples.FOffsets.back() + sizes.back());
    }
}

TEST(QTParserNew, SampleTablesMustFitTheirAtoms)
{
    // Counts that claim more entries than their atoms hold: 2^32 - 1 chunks, listed sizes,
    // runs. Each is refused at once.
    ByteBuilder bigStco;
    // The atom itself is well formed and holds a single offset; only the count inside it is far
    // too large. The "stsc" below is built the same way around one run.
    bigStco.be32(0).be32(0xFFFFFFFF).be32(8);
    ByteBuilder bigStsc;
    bigStsc.be32(0).be32(0xFFFFFFFF).be32(1).be32(0).be32(1);
    const Bytes runs = stsc({{1, 1}});
    EXPECT_FALSE(expand(join({stsz(4, 1), runs, atom("stco", bigStco)})).FOk);
    EXPECT_FALSE(expand(join({stsz(0, 5, {1, 2}), runs, stco({8})})).FOk);
    EXPECT_FALSE(expand(join({stsz(4, 1), atom("stsc", bigStsc), stco({8})})).FOk);

    // A run of chunks past the offset table (its first chunk 2^32 - 1 behind a run of one sample
    // each) lists no offsets: refused before any entry past the table is read, however many
    // samples of one size the size table claims.
    EXPECT_FALSE(expand(join({stsz(4, QTParserNew::kMaxSamples), stsc({{1, 1}, {0xFFFFFFFF, 1}}), stco({8})})).FOk);

    // More than ten million samples are not expanded: an empty list, and success.
    const Expansion many = expand(join({stsz(4, QTParserNew::kMaxSamples + 1), runs, stco({8})}));
    // The one chunk in this table holds one sample, so expanding it would fail for lack of chunks.
    // Success shows that the limit is checked before the expansion. A caller has to look for the
    // empty list, as the result does not tell.
    EXPECT_TRUE(many.FOk);
    EXPECT_TRUE(many.FSamples.FOffsets.empty());
}

TEST(QTParserNew, VideoTrackMustBeUnique)
{
    // A complete table for one sample, so what makes each case below fail is the missing or
    // doubled atom and nothing else.
    const Bytes table = join({stsz(4, 1), stsc({{1, 1}}), stco({8})});
    const auto movie = [&](const Bytes& minf) {
        return join({atom("moov", atom("trak", atom("mdia", join({hdlr("vide"), atom("minf", minf)})))), atom("mdat")});
    };
    const Bytes cases[] = {
        movie(atom("stbl", table)),                                                   // no vmhd
        movie(join({atom("vmhd"), atom("stbl", table), atom("stbl", table)})),        // two stbl
        movie(join({atom("vmhd"), atom("stbl", join({table, stco({8})}))})),          // two stco
        movie(join({atom("vmhd"), atom("stbl", join({stsc({{1, 1}}), stco({8})}))})), // no stsz
    };
    for (const Bytes& file : cases)
    {
        MemoryView view(file, 1);
        QTParserNew parser(&view);
        parser.setOption(QTParserNew::Contiguous);
        // A missing or doubled atom does not disturb the parse; it matters only when the sample
        // locations are collected.
        ASSERT_EQ(parser.run(kAll), ParseComplete);
        QTSampleLocations samples;
        EXPECT_FALSE(parser.collectVideoSampleLocations(parser.FMovieInfo, samples));
    }
}

TEST(QTParserNew, NinetyPercentOfTheSamplesMustMatch)
{
    // 100 samples of 16 bytes in a row, each starting with a small length prefix; sample
    // `bad` is spoilt, and every later one matches again (only the first mismatch counts).
    for (const auto& [bad, matches] : {std::pair{89, false}, std::pair{90, true}, std::pair{99, true}, std::pair{100, true}})
    {
        ByteBuilder media;
        QTSampleLocations samples;
        for (int i = 0; i < 100; ++i)
        {
            samples.FOffsets.push_back(1000 + 16 * i);
            // As a length prefix 0xFF000000 is far above the 1 MiB limit, while a good sample has
            // 12, the number of bytes behind its prefix.
            if (i == bad)
                media.be32(0xFF000000).fill(12, 1);
            else
                media.be32(12).fill(12, uint8_t(i + 1));
        }
        MemoryView view(media, 1);
        QTParserNew parser(&view);
        // The first number is where the candidate lies in the view, the second where the offsets
        // assume it to be, so sample i is read at 0 + (1000 + 16 * i) - 1000. A mismatch at sample
        // 89 leaves 89 good ones, below 90 percent; at sample 90 it is just enough. With 800 as
        // the first number, the last sample would start at 2384 in a view of 1600 bytes.
        EXPECT_EQ(parser.isMdatForSamples(0, 1000, samples), matches) << bad;
        // The same candidate placed so that the samples run past the view's end.
        EXPECT_FALSE(parser.isMdatForSamples(800, 1000, samples)) << bad;
    }
    // Zero samples after the first, and JPEG frames.
    ByteBuilder mixed;
    mixed.fill(8).bytes({0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4}).fill(8);
    MemoryView view(mixed, 1);
    QTParserNew parser(&view);
    // The zeros at 0 are accepted as the first sample and the frame at 8 by its JPEG start. The
    // next line adds the zeros at 16 as a third sample, which leaves two of three, below 90
    // percent.
    EXPECT_TRUE(parser.isMdatForSamples(0, 0, QTSampleLocations{{0, 8}, 16}));
    EXPECT_FALSE(parser.isMdatForSamples(0, 0, QTSampleLocations{{0, 8, 16}, 24}));
    // Without samples there is nothing to contradict the candidate. This is also the list that
    // collecting leaves for a table over the sample limit.
    EXPECT_TRUE(parser.isMdatForSamples(0, 0, QTSampleLocations{}));
}

// ---- Detached layouts ----------------------------------------------------------------------

TEST(QTParserNew, MediaDataBehindTheHeader)
{
    const Movie movie = smallMovie(20);
    const std::vector<uint8_t> junk(5000, 0x5A);
    // The first "mdat" is a decoy: the junk in front of it would be its size, and the junk behind
    // it would be samples with a length prefix of 0x5A5A5A5A. The search has to go on to the
    // second one.
    const Bytes device = join({movie.FHeader, junk, Bytes{'m', 'd', 'a', 't'}, junk, movie.FMdat, junk});
    const uint64_t mdatAt = movie.FHeader.size() + 2 * junk.size() + 4;

    for (const bool enabled : {true, false})
    {
        const Parsed parsed = parse(device, enabled ? std::initializer_list<QTParserNew::EOption>{QTParserNew::DetachedMdatBack}
                                                    : std::initializer_list<QTParserNew::EOption>{QTParserNew::Contiguous,
                                                                                                   QTParserNew::DetachedMdatFront});
        if (!enabled)
        {
            EXPECT_EQ(parsed.FResult, ParseFailed);
            continue;
        }
        ASSERT_EQ(parsed.FResult, ParseComplete);
        EXPECT_EQ(extents(parsed.FMovie),
                  (std::vector<std::pair<uint64_t, uint64_t>>{{0, movie.FHeader.size()}, {mdatAt, mdatAt + movie.FMdat.size()}}));
        EXPECT_EQ(topLevelTypes(parsed.FMovie), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
        // In the logical file the media data follows the header directly, with the junk between
        // them left out. That is the place for which smallMovie() computed the chunk offsets.
        EXPECT_EQ(parsed.FMovie.FTopLevelAtoms[2]->positionInLogicalFile(), movie.FHeader.size());
        EXPECT_EQ(parsed.FMovie.FWidth, 320u);
        EXPECT_EQ(parsed.FType, ftM4V);
    }

    // Media data whose samples do not look like frames is refused.
    Bytes spoilt = movie.FMdat;
    // The 8-byte atom header stays intact, so the refusal can only come from the samples, whose
    // length prefix now reads 0x77777777.
    std::fill(spoilt.begin() + 8, spoilt.end(), 0x77);
    EXPECT_EQ(parse(join({movie.FHeader, junk, spoilt}), {QTParserNew::DetachedMdatBack}).FResult, ParseFailed);
}

TEST(QTParserNew, HeaderBehindTheMediaData)
{
    const Movie movie = smallMovie(20);
    const std::vector<uint8_t> junk(3000, 0x5A);
    // Another movie's header comes first: its samples do not match this media data.
    const Movie other = smallMovie(20, 96);
    // Both headers have the same size, but the other one expects a frame every 96 bytes instead of
    // every 64. Its second sample would begin 32 bytes into the second frame, where the filling
    // reads as a length of 0x02020202, over 33 million. It therefore fails after one match, and
    // the search moves on to the next header.
    const Bytes device = join({movie.FMdat, junk, other.FHeader, junk, movie.FHeader, junk});
    const uint64_t headerAt = movie.FMdat.size() + 2 * junk.size() + other.FHeader.size();

    const Parsed parsed = parse(device, {QTParserNew::DetachedMdatFront});
    ASSERT_EQ(parsed.FResult, ParseComplete);
    // The extents are in logical order, not in the order of the view: the header comes first
    // although it lies behind the media data.
    EXPECT_EQ(extents(parsed.FMovie), (std::vector<std::pair<uint64_t, uint64_t>>{
                                          {headerAt, headerAt + movie.FHeader.size()}, {0, movie.FMdat.size()}}));
    EXPECT_EQ(topLevelTypes(parsed.FMovie), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    EXPECT_EQ(parsed.FMovie.FTopLevelAtoms[2]->positionInLogicalFile(), movie.FHeader.size());
    // The two positions of the "mdat" differ here: it is at 0 in the view but behind the header in
    // the logical file. Code that reads bytes needs the first, code that follows chunk offsets the
    // second.
    EXPECT_EQ(parsed.FMovie.FTopLevelAtoms[2]->FPositionInParserView, 0u);
    EXPECT_EQ(parsed.FMovie.FExtents.sum(), movie.FHeader.size() + movie.FMdat.size());

    // Without the matching header in the window: refused.
    EXPECT_EQ(parse(join({movie.FMdat, junk, other.FHeader}), {QTParserNew::DetachedMdatFront}).FResult, ParseFailed);
}

}  // namespace
}  // namespace QTParserNewTests
