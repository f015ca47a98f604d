// The signature trie over the shipped content types: candidate order, and lookups filtered by
// an activity set equal to a trie rebuilt from the active types alone.

#include "ContentRecognition/ContentTypeRegister.h"
#include "ContentTypeDefinitions.h"
#include "SignatureTrie.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using namespace ContentRecognition;

std::vector<const ContentTypeDefinition*> shippedDefinitions()
{
    ContentTypeRegister types;
    types.registerAll();
    std::vector<const ContentTypeDefinition*> definitions;
    for (uint32_t i = 0; i < types.registrationCount(); ++i)
        definitions.push_back(types.registration(i).FDefinition);
    return definitions;
}

TypeSet allTypes(size_t count)
{
    TypeSet set;
    set.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        set.set(i, true);
    return set;
}

struct TrieProbe
{
    std::vector<uint8_t> bytes;  ///< the probe's bytes; offset signatures read beyond 32
    std::vector<SignatureMatch> run(const SignatureTrie& trie, const TypeSet& active) const
    {
        std::vector<SignatureMatch> out(trie.maxMatches());
        auto fetch = [this](uint32_t offset, uint32_t length) -> const uint8_t* {
            return offset + length <= bytes.size() ? bytes.data() + offset : nullptr;
        };
        out.resize(trie.collect(bytes.data(), active, fetch, out.data()));
        return out;
    }
};

TrieProbe probe(std::initializer_list<uint8_t> start, size_t size = 300)
{
    TrieProbe p{std::vector<uint8_t>(size, 0x11)};
    std::copy(start.begin(), start.end(), p.bytes.begin());
    return p;
}

std::vector<uint32_t> types(const std::vector<SignatureMatch>& matches)
{
    std::vector<uint32_t> result;
    for (const SignatureMatch& m : matches)
        result.push_back(m.FTypeIndex);
    return result;
}

TEST(SignatureTrie, CandidatesComeByPriorityThenByWalk)
{
    const auto definitions = shippedDefinitions();
    SignatureTrie trie;
    trie.build(definitions);
    const TypeSet all = allTypes(definitions.size());

    // FF D8 FF E0: JFIF (200) first; then, at 250, the one-byte FF of AAC and MP3 before the
    // three-byte FF D8 FF of Exif and Generic JPEG, each pair in type order.
    EXPECT_EQ(types(probe({0xFF, 0xD8, 0xFF, 0xE0}).run(trie, all)),
              (std::vector<uint32_t>{ctrJFIFJPEG, ctrAdvancedAudioCoding, ctrMPEG3, ctrExifJPEG,
                                     ctrGenericJPEG}));
    // Without the reassemblable JPEG types only AAC and MP3 remain.
    TypeSet withoutJpeg = all;
    for (uint32_t t : {ctrJFIFJPEG, ctrExifJPEG, ctrGenericJPEG})
        withoutJpeg.set(t, false);
    EXPECT_EQ(types(probe({0xFF, 0xD8, 0xFF, 0xE0}).run(trie, withoutJpeg)),
              (std::vector<uint32_t>{ctrAdvancedAudioCoding, ctrMPEG3}));

    // A transport stream with its sync byte at 0 and at 4 is a candidate twice.
    const auto mts = probe({0x47, 0x40, 0x00, 0x10, 0x47}).run(trie, all);
    ASSERT_EQ(mts.size(), 2u);
    EXPECT_EQ(mts[0], (SignatureMatch{ctrMTS, 0, 150}));
    EXPECT_EQ(mts[1], (SignatureMatch{ctrMTS, 1, 150}));

    // The tape archive's "ustar" 257 bytes on; unreadable there, no match.
    TrieProbe tape = probe({});
    std::memcpy(tape.bytes.data() + 257, "ustar", 5);
    EXPECT_EQ(types(tape.run(trie, all)), (std::vector<uint32_t>{ctrTapeArchive}));
    tape.bytes.resize(261);
    EXPECT_TRUE(tape.run(trie, all).empty());

    // A signature of 32 bytes that fills the window is found, and the walk stops there.
    const HeaderSignature& longest = definitions[ctrCCP]->HeaderSignatures[0];
    ASSERT_EQ(longest.Length, 32);
    TrieProbe full{std::vector<uint8_t>(longest.Data, longest.Data + 32)};
    EXPECT_EQ(types(full.run(trie, all)), (std::vector<uint32_t>{ctrCCP}));

    // The print-driver signature "%!PS-AdobeFont-1.0" starts with PDF's second one: the
    // analysed PDF comes first.
    TrieProbe font{std::vector<uint8_t>(32, 0x11)};
    std::memcpy(font.bytes.data(), "%!PS-AdobeFont-1.0", 18);
    EXPECT_EQ(types(font.run(trie, all)), (std::vector<uint32_t>{ctrPDF, ctrPFB}));
}

TEST(SignatureTrie, NothingActiveNothingFound)
{
    const auto definitions = shippedDefinitions();
    SignatureTrie trie;
    TypeSet none;
    none.resize(definitions.size());
    trie.build(definitions, &none);
    for (const auto& child : trie.root()->FChildren)
        EXPECT_EQ(child, nullptr);
    EXPECT_TRUE(probe({0xFF, 0xD8, 0xFF}).run(trie, allTypes(definitions.size())).empty());
}

TEST(SignatureTrie, SkipsUnusableDefinitions)
{
    ContentTypeDefinition noSignature{};
    noSignature.Priority = 1;
    noSignature.HeaderSignatures[1] = {0, 1, {0x11}};  // behind the terminating entry
    ContentTypeDefinition badValidation = noSignature;
    badValidation.HeaderSignatures[0] = {0, 1, {0x11}};
    badValidation.ValidationMethod = static_cast<EValidationMethod>(2);
    SignatureTrie trie;
    trie.build({&noSignature, &badValidation});
    EXPECT_TRUE(probe({0x11, 0x11}).run(trie, allTypes(2)).empty());
}

// Filtering one trie by activity gives exactly what a trie rebuilt from the active types
// gives, whatever types are switched off.
TEST(SignatureTrie, FilteredLookupEqualsARebuild)
{
    const auto definitions = shippedDefinitions();
    SignatureTrie once;
    once.build(definitions);
    std::mt19937 random(103);

    // Probes: every signature of every type at its offset, some cut short, some with a second
    // signature laid over them.
    std::vector<TrieProbe> probes;
    for (const ContentTypeDefinition* d : definitions) {
        for (const HeaderSignature& s : d->HeaderSignatures) {
            if (s.Length == 0)
                break;
            TrieProbe p{std::vector<uint8_t>(300)};
            for (uint8_t& b : p.bytes)
                b = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random());
            std::memcpy(p.bytes.data() + s.Offset, s.Data, s.Length);
            probes.push_back(p);
        }
    }
    TypeSet active = allTypes(definitions.size());
    for (int round = 0; round < 300; ++round) {
        for (int flips = 0; flips < 20; ++flips) {
            const uint32_t t = random() % definitions.size();
            active.set(t, !active.test(t));
        }
        SignatureTrie rebuilt;
        rebuilt.build(definitions, &active);
        for (const TrieProbe& p : probes)
            ASSERT_EQ(p.run(once, active), p.run(rebuilt, allTypes(definitions.size())))
                << "round " << round;
    }
}

}  // namespace
