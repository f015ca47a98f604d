// The atom tree of the QuickTime reassembler: header checks, the child walk with its failures
// and limits, and the container's ordered, overlap-free children.

#include "ContentRecognition/QuickTime/AtomHeader.h"
#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "Utils/DataAccessError.h"

#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"
#include "QuickTimeAtoms.h"
#include "TestView.h"

#include <gtest/gtest.h>

namespace KxQuickTimeAtomTreeTest
{

using namespace KxQuickTimeTest;
using Bytes = KxQuickTimeTest::Bytes;
// Unity builds join the test files: these names are taken from the atom builders explicitly.
using KxQuickTimeTest::atom;
using KxQuickTimeTest::atom64;
using KxQuickTimeTest::be32;
using KxQuickTimeTest::be64;
using KxQuickTimeTest::cat;
using KxQuickTimeTest::fullBox;
using KxQuickTimeTest::header;
using KxQuickTimeTest::put32;
using KxQuickTimeTest::text;
using KxQuickTimeTest::zeros;
using namespace ContentRecognition::QuickTime;
using FileInf::QTAtomTypes::fourCC;
using KxCarveTest::TestView;

constexpr uint64_t kUnknown = ~uint64_t(0);

std::vector<std::string> childTypes(const AtomContainer& c)
{
    std::vector<std::string> out;
    for (const auto& child : c.children())
        out.push_back(child->stringIdentifier());
    return out;
}

uint32_t code(const char* id)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<uint8_t>(id[i]);
    return v;
}

bool logged(const KxLogTest::ScopedCapture& log, const std::string& part)
{
    for (const auto& line : log.lines())
        if (line->message().find(part) != std::string::npos)
            return true;
    return false;
}

TEST(QuickTimeAtomTree, IdentifiersAndTopLevelChecks)
{
    struct Case
    {
        const char* id;
        bool valid;
    };
    const Case cases[] = {{"moov", true}, {"ab  ", true}, {"    ", true}, {"\xA9nam", true},
                          {"a bc", false}, {"mo\x1Fv", false}, {"mo-v", false}, {"A9z0", true}};
    for (const Case& c : cases)
        EXPECT_EQ(hasValidIdentifier(code(c.id)), c.valid) << c.id;

    Atom64 moov;
    moov.ID = fourCC("moov");
    struct Size
    {
        uint32_t size32;
        uint64_t size64;
        uint64_t position;
        uint64_t end;
        bool valid;
    };
    const Size sizes[] = {
        {0, 0, 0, 100, false},      // 0 is no size at the top level
        {7, 0, 0, 100, false},      // below the header
        {8, 0, 0, 100, true},       {100, 0, 0, 100, true},  {101, 0, 0, 100, false},
        {1, 15, 0, 100, false},     // a 64-bit size below its 16-byte header
        {1, 16, 0, 100, true},
        {1, ~uint64_t(0) - 3, 8, ~uint64_t(0), false},  // would wrap past the end
        {8, 0, 101, 100, false},
    };
    for (const Size& s : sizes) {
        moov.Size32 = s.size32;
        moov.Size64 = s.size64;
        EXPECT_EQ(isValidTopLevelAtom(moov, s.position, s.end), s.valid)
            << s.size32 << " " << s.size64 << " at " << s.position;
    }
    moov.Size32 = 16;
    moov.ID = fourCC("trak");
    EXPECT_FALSE(isValidTopLevelAtom(moov, 100));
}

TEST(QuickTimeAtomTree, ParseChildren)
{
    // Terminator after the children: true. A 64-bit parent reads its first child 16 bytes in.
    for (bool wide : {false, true}) {
        const Bytes children = cat({atom("mvhd", {zeros(4)}), atom("trak", {atom("tkhd")}), zeros(4)});
        TestView view(wide ? atom64("moov", {children}) : atom("moov", {children}));
        AtomInformation moov(&view, 0, 0);
        EXPECT_TRUE(moov.parseChildren()) << wide;
        EXPECT_EQ(childTypes(moov), (std::vector<std::string>{"mvhd", "trak"}));
        EXPECT_EQ(moov.children()[0]->section().parentBegin(), wide ? 16u : 8u);
        EXPECT_EQ(moov.children()[0]->section().sourceBegin(), wide ? 16u : 8u);
        EXPECT_EQ(childTypes(*moov.children()[1]), std::vector<std::string>{"tkhd"});
        EXPECT_EQ(moov.childrenEnd(), wide ? 16u + 12 + 16 : 8u + 12 + 16);
    }

    // A trak whose children do not parse stays; its siblings are still read; the parent fails.
    {
        TestView view(atom("moov", {atom("trak", {header(100, "tkhd")}), atom("udta")}));
        AtomInformation moov(&view, 0, 0);
        EXPECT_FALSE(moov.parseChildren());
        EXPECT_EQ(childTypes(moov), (std::vector<std::string>{"trak", "udta"}));
    }
    // A child running past its parent stops the walk; the children before it stay.
    {
        TestView view(cat({atom("moov", {atom("mvhd"), header(9, "trak")}), zeros(16)}));
        AtomInformation moov(&view, 0, 0);
        EXPECT_FALSE(moov.parseChildren());
        EXPECT_EQ(childTypes(moov), std::vector<std::string>{"mvhd"});
    }
    // No bounds (a 32-bit size of 0) and gaps in the source are not parsed.
    {
        KxLogTest::ScopedCapture log(Log::llError);
        TestView view(cat({header(0, "moov"), atom("trak")}));
        AtomInformation moov(&view, 0, 0);
        EXPECT_FALSE(moov.parseChildren());
        EXPECT_TRUE(logged(log, "Cannot parse children of atoms without boundaries in source"));
        TestView gapped(cat({atom("moov", {atom("trak"), zeros(4096)})}));
        ContentRecognition::FileLayoutSection section =
            ContentRecognition::FileLayoutSection::withGaps(0, 4096 + 16, 0, 16);
        AtomInformation fragmented(&gapped, section);
        EXPECT_FALSE(fragmented.parseChildren());
        EXPECT_TRUE(logged(log, "Cannot parse children of fragmented atoms"));
    }
}

TEST(QuickTimeAtomTree, MalformedHeadersEndAtOnce)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool result;
        size_t children;
    };
    std::vector<Case> cases;
    for (uint32_t size = 1; size < 8; ++size) {
        // 1 reads a 64-bit size of 0 from the zeros that follow.
        cases.push_back({"child size below its header", cat({atom("moov", {header(size, "trak"), zeros(16)})}), false, 0});
    }
    cases.push_back({"64-bit size below 16", atom("moov", {header(1, "trak"), be64(15), zeros(8)}), false, 0});
    cases.push_back({"64-bit size near 2^64", atom("moov", {header(1, "trak"), be64(~uint64_t(0) - 7), zeros(8)}), false, 0});
    cases.push_back({"child size 0 ends the walk", atom("moov", {atom("mvhd"), header(0, "trak")}), true, 1});
    // The last child 8 bytes before the view's end: 8 header bytes are enough.
    cases.push_back({"last child at the view's end", atom("moov", {atom("mvhd", {zeros(8)}), atom("free")}), true, 2});
    for (const Case& c : cases) {
        TestView view(c.bytes, 8, 1 << 20);
        view.FBytes.resize(c.bytes.size());
        AtomInformation moov(&view, 0, 0);
        EXPECT_EQ(moov.parseChildren(), c.result) << c.what;
        EXPECT_EQ(moov.children().size(), c.children) << c.what;
    }

    // 100,000 nested containers: the walk stops at its depth limit without recursing further.
    Bytes nested;
    constexpr uint32_t depth = 100000;
    for (uint32_t i = 0; i < depth; ++i) {
        put32(nested, (depth - i) * 8);
        nested.insert(nested.end(), {'t', 'r', 'a', 'k'});
    }
    nested[4] = 'm', nested[5] = 'o', nested[6] = 'o', nested[7] = 'v';
    TestView deep(nested, 512, 1 << 20);
    AtomInformation moov(&deep, 0, 0);
    EXPECT_FALSE(moov.parseChildren());
    const AtomInformation* level = &moov;
    unsigned levels = 0;
    while (!level->children().empty()) {
        level = level->children().front().get();
        ++levels;
    }
    EXPECT_EQ(levels, AtomInformation::MaximumDepth);

    // A header that cannot be read throws out of the constructor.
    TestView tiny(Bytes{0, 0, 0}, 512, 512);
    tiny.failRange(0, 512);
    EXPECT_THROW(AtomInformation(&tiny, 0), Utils::DataAccessError);
}

TEST(QuickTimeAtomTree, ContainerOrderAndLookups)
{
    TestView view(cat({atom("trak", {zeros(8)}), atom("trak", {zeros(8)}), atom("mdat", {zeros(8)})}));
    AtomContainer container;
    auto at = [&](uint64_t position, uint64_t offset) {
        return std::make_shared<AtomInformation>(&view, position, offset);
    };
    KxLogTest::ScopedCapture log(Log::llWarning);
    container.insertChildAtom(at(32, 100));  // mdat at 100..116
    container.insertChildAtom(at(0, 0));     // trak at 0..16
    container.insertChildAtom(at(16, 16));   // touching: inserted
    EXPECT_TRUE(log.lines().empty());
    container.insertChildAtom(at(16, 16));   // same offset: overlaps
    EXPECT_TRUE(logged(log, "Inserting new atom would overlap. "));
    container.insertChildAtom(at(16, 110));  // overlaps the mdat's end
    container.insertChildAtom(at(0, 90));    // overlaps the mdat's start
    const size_t lines = log.lines().size();
    container.insertChildAtom(at(0, kUnknown));  // no offset: dropped silently
    EXPECT_EQ(log.lines().size(), lines);
    EXPECT_EQ(childTypes(container), (std::vector<std::string>{"trak", "trak", "mdat"}));
    EXPECT_EQ(container.childrenEnd(), 116u);

    EXPECT_TRUE(container.hasChildOfType(fourCC("trak")));
    EXPECT_EQ(container.findUniqueChild(fourCC("trak")), nullptr);
    EXPECT_EQ(container.findUniqueChild(fourCC("mdat")), container.children()[2]);
    EXPECT_EQ(container.findUniqueChild(fourCC("moov")), nullptr);
    auto isTrak = [](const AtomInformation& a) { return a.identifier() == fourCC("trak"); };
    EXPECT_EQ(container.findChild(isTrak, 1) - container.children().begin(), 1);
    EXPECT_EQ(container.findChild(isTrak, 2), container.children().end());
    EXPECT_EQ(container.firstChildAtOrAfter(16) - container.children().begin(), 1);
    EXPECT_EQ(container.firstChildAfter(16) - container.children().begin(), 2);
    EXPECT_EQ(AtomContainer().childrenEnd(), 0u);
    EXPECT_EQ(AtomContainer().lastChild(), nullptr);
}

TEST(QuickTimeAtomTree, FindDescendantInPreOrder)
{
    // moov { trak#1 { mdia } trak#2 { mdia } }: pre-order finds a parent before its children.
    TestView view(atom("moov", {atom("trak", {atom("mdia")}), atom("trak", {atom("mdia")})}));
    AtomInformation moov(&view, 0, 0);
    ASSERT_TRUE(moov.parseChildren());
    auto isMdia = [](const AtomInformation& a) { return a.identifier() == fourCC("mdia"); };
    auto any = [](const AtomInformation&) { return true; };
    EXPECT_EQ(moov.findDescendant(any), moov.children()[0]);
    EXPECT_EQ(moov.findDescendant(any, 1), moov.children()[0]->children()[0]);
    EXPECT_EQ(moov.findDescendant(isMdia), moov.children()[0]->children()[0]);
    // Matches inside a subtree do not count at the level above: each track's subtree starts
    // with the whole skip count and holds one match only.
    EXPECT_EQ(moov.findDescendant(isMdia, 1), nullptr);
}

}  // namespace KxQuickTimeAtomTreeTest
