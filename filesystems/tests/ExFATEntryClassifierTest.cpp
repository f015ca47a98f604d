// The exFAT entry and cluster classification: each rule accepts what drivers write and
// rejects the one field that breaks it; the volume bounds reject clusters and lengths the
// volume cannot have.

#include "FileSystems/ExFATEntryClassifier.h"
#include "TinyExFATVolume.h"

#include <gtest/gtest.h>

#include <functional>

using namespace FileSystems;
using namespace KxTinyExFAT;

namespace
{

struct EntryCase
{
    const char* FName;
    // A function rather than a finished entry, so the bytes are built when the test runs and not
    // while the static table is set up.
    std::function<Entry()> FMake;
    EExFATEntryClass FExpected;
};

// Takes the entry by value, so the change lands on a copy. A valid entry can thus be turned into
// one that differs in a single field: changed(file(), ...) with e[6] = 1 breaks nothing but that
// reserved byte.
template <class F>
Entry changed(Entry e, F change)
{
    change(e);
    return e;
}

Entry file() { return fileEntry(2, 0x20); }
// Five name characters, first cluster 10 and 3000 bytes of data; the rows below break one of these
// at a time.
Entry stream() { return streamEntry(5, 10, 3000); }

// Deleted entries have the top bit of the type byte cleared and keep their class, as 0x85 becomes
// 0x05. Stamps are packed as years since 1980 from bit 25, month from 21, day from 16, hour from
// 11, minute from 5 and halved seconds, so 44 is 2024 and a low field of 30 means 60 seconds. In a
// UTC offset bit 7 marks it valid and the other seven bits count quarter hours with a sign: 0x84
// is four quarters, 0xC0 is -64 quarters or -16:00.
const EntryCase Cases[] = {
    {"all zero", [] { return Entry{}; }, eecEmpty},
    {"end marker with garbage", [] { return changed(Entry{}, [](Entry& e) { e[5] = 1; }); }, eecInvalid},
    {"label", [] { return labelEntry(u"KXCARD"); }, eecVolumeLabel},
    {"deleted label", [] { return changed(labelEntry(u"KX"), [](Entry& e) { e[0] = 0x03; }); }, eecVolumeLabel},
    {"empty label", [] { return labelEntry(u""); }, eecVolumeLabel},
    {"label of 12 characters", [] { return labelEntry(u"ABCDEFGHIJKL"); }, eecInvalid},
    {"label with reserved byte", [] { return changed(labelEntry(u"KX"), [](Entry& e) { e[30] = 1; }); }, eecInvalid},
    {"label with lone surrogate", [] { return labelEntry(u"A\xD800" "B"); }, eecInvalid},
    {"GUID", [] { return changed(Entry{}, [](Entry& e) { e[0] = 0xA0; e[9] = 0x55; }); }, eecVolumeGUID},
    {"up-case table", [] { return upCaseEntry(3, 5836); }, eecUpCaseTable},
    {"up-case table in cluster 1", [] { return upCaseEntry(1, 5836); }, eecInvalid},
    {"up-case table of length 0", [] { return upCaseEntry(3, 0); }, eecInvalid},
    {"up-case table with reserved byte", [] { return changed(upCaseEntry(3, 100), [](Entry& e) { e[10] = 1; }); }, eecInvalid},
    {"bitmap", [] { return bitmapEntry(2, 12); }, eecAllocationBitmap},
    {"second bitmap (flags)", [] { return changed(bitmapEntry(2, 12), [](Entry& e) { e[1] = 1; }); }, eecAllocationBitmap},
    {"bitmap with reserved byte", [] { return changed(bitmapEntry(2, 12), [](Entry& e) { e[2] = 1; }); }, eecInvalid},
    {"file", file, eecFile},
    {"deleted file", [] { return changed(file(), [](Entry& e) { e[0] = 0x05; }); }, eecFile},
    {"file with one secondary entry", [] { return fileEntry(1, 0x20); }, eecInvalid},
    {"file with 19 secondary entries", [] { return fileEntry(19, 0x20); }, eecInvalid},
    {"file with attribute 0x40", [] { return fileEntry(2, 0x60); }, eecInvalid},
    {"file with reserved byte 6", [] { return changed(file(), [](Entry& e) { e[6] = 1; }); }, eecInvalid},
    {"file with reserved byte 31", [] { return changed(file(), [](Entry& e) { e[31] = 1; }); }, eecInvalid},
    {"file with 10 ms increment 199", [] { return changed(file(), [](Entry& e) { e[20] = 199; }); }, eecFile},
    {"file with 10 ms increment 200", [] { return changed(file(), [](Entry& e) { e[21] = 200; }); }, eecInvalid},
    {"file with UTC offset +01:00", [] { return changed(file(), [](Entry& e) { e[22] = 0x84; }); }, eecFile},
    {"file with UTC offset without valid bit", [] { return changed(file(), [](Entry& e) { e[23] = 0x04; }); }, eecInvalid},
    {"file with UTC offset out of range", [] { return changed(file(), [](Entry& e) { e[24] = 0xC0; }); }, eecInvalid},
    {"file with month 13", [] { return changed(file(), [](Entry& e) { Utils::toLittleEndian32((44u << 25) | (13u << 21) | (1u << 16), &e[8]); }); }, eecInvalid},
    {"file with hour 24", [] { return changed(file(), [](Entry& e) { Utils::toLittleEndian32((44u << 25) | (1u << 21) | (1u << 16) | (24u << 11), &e[12]); }); }, eecInvalid},
    {"file with minute 60", [] { return changed(file(), [](Entry& e) { Utils::toLittleEndian32((44u << 25) | (1u << 21) | (1u << 16) | (60u << 5), &e[16]); }); }, eecInvalid},
    {"file with 60 seconds", [] { return changed(file(), [](Entry& e) { Utils::toLittleEndian32((44u << 25) | (1u << 21) | (1u << 16) | 30u, &e[8]); }); }, eecInvalid},
    {"name", [] { return nameEntry(u"IMG_0001.JPG"); }, eecFileName},
    {"name of 15 characters", [] { return nameEntry(u"exactly15chars!"); }, eecFileName},
    {"deleted name", [] { return changed(nameEntry(u"x"), [](Entry& e) { e[0] = 0x41; }); }, eecFileName},
    {"name with bytes after its end", [] { return changed(nameEntry(u"abc"), [](Entry& e) { e[20] = 'z'; }); }, eecInvalid},
    {"name with lone surrogate", [] { return nameEntry(u"a\xDC00"); }, eecInvalid},
    {"name with surrogate pair", [] { return nameEntry(u"\xD83D\xDCF7.jpg"); }, eecFileName},
    {"stream", stream, eecStreamExtension},
    {"deleted stream", [] { return changed(stream(), [](Entry& e) { e[0] = 0x40; }); }, eecStreamExtension},
    {"stream, valid length below length", [] { return streamEntry(5, 10, 3000, true, 1000); }, eecStreamExtension},
    {"stream, nothing written yet", [] { return streamEntry(5, 10, 3000, true, 0); }, eecStreamExtension},
    {"stream, valid length above length", [] { return streamEntry(5, 10, 3000, true, 3001); }, eecInvalid},
    {"stream without name", [] { return streamEntry(0, 10, 3000); }, eecInvalid},
    {"stream with data in cluster 1", [] { return streamEntry(5, 1, 3000); }, eecInvalid},
    {"empty stream without cluster", [] { return streamEntry(5, 0, 0); }, eecStreamExtension},
    {"stream with reserved byte 2", [] { return changed(stream(), [](Entry& e) { e[2] = 1; }); }, eecInvalid},
    {"stream with reserved byte 17", [] { return changed(stream(), [](Entry& e) { e[17] = 1; }); }, eecInvalid},
    {"vendor extension", [] { return changed(Entry{}, [](Entry& e) { e[0] = 0xE0; }); }, eecInvalid},
};

// GoogleTest finds this overload because it stands in the namespace of EntryCase, and prints the
// row's name for a failing parameter instead of its raw bytes.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.FName; }

class EntryClass : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P(EntryClass, ByFormatRules)
{
    // Built without a cluster count or cluster size, so these rows test only the rules an entry
    // must meet by itself.
    const ExFATEntryClassifier classifier;
    // The temporary entry lives until the end of the full expression, so the pointer from data()
    // stays valid during the call.
    EXPECT_EQ(classifier.classify(GetParam().FMake().data()), GetParam().FExpected);
}

INSTANTIATE_TEST_SUITE_P(ExFATEntryClassifier, EntryClass, ::testing::ValuesIn(Cases),
                         [](const auto& info) {
                             std::string name = info.param.FName;
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names. "stream, valid length below length" becomes
                             // stream__valid_length_below_length, so two rows must differ in more
                             // than punctuation. The cast is needed because isalnum is undefined
                             // for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace

TEST(ExFATEntryClassifier, VolumeBoundsRejectWhatTheVolumeCannotHold)
{
    // 1000 clusters of 4 KiB: clusters 2 .. 1001, 4,096,000 bytes of heap, a 125-byte bitmap.
    const ExFATEntryClassifier bounded(1000, 4096);
    const ExFATEntryClassifier unbounded;
    // Most rows stand on both sides of a limit. A full up-case table has 65,536 characters of two
    // bytes, 131,072 bytes, so 131,074 is one character too many. The length of 2^64 - 1 catches
    // arithmetic that wraps: adding 4095 to round it up to clusters would leave 4094, which is 0
    // clusters.
    const struct
    {
        const char* FName;
        Entry FEntry;
        EExFATEntryClass FBounded;
    } Cases[] = {
        {"last cluster", streamEntry(3, 1001, 4096), eecStreamExtension},
        {"cluster past the heap", streamEntry(3, 1002, 4096), eecInvalid},
        {"length of the whole heap", streamEntry(3, 2, 4096000), eecStreamExtension},
        {"length past the heap", streamEntry(3, 2, 4096001), eecInvalid},
        {"length of 2^64 - 1", streamEntry(3, 2, UINT64_MAX), eecInvalid},
        {"bitmap of the cluster count", bitmapEntry(2, 125), eecAllocationBitmap},
        {"bitmap longer than the cluster count needs", bitmapEntry(2, 126), eecInvalid},
        {"bitmap past the heap", bitmapEntry(1002, 125), eecInvalid},
        {"whole up-case table", upCaseEntry(3, 131072), eecUpCaseTable},
        {"up-case table beyond 65,536 characters", upCaseEntry(3, 131074), eecInvalid},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.FName);
        EXPECT_EQ(bounded.classify(c.FEntry.data()), c.FBounded);
        // Every row must pass without bounds. This proves that a rejection above comes from the
        // size of the volume and not from an entry that is malformed anyway.
        EXPECT_NE(unbounded.classify(c.FEntry.data()), eecInvalid);
    }
}

TEST(ExFATEntryClassifier, ClusterKinds)
{
    const ExFATEntryClassifier classifier;
    // The type byte 0x99 belongs to no known entry, which makes this the invalid entry of the rows
    // below.
    const Entry junk = changed(Entry{}, [](Entry& e) { e[0] = 0x99; });
    const Entries root{labelEntry(u"KX"), bitmapEntry(2, 10), upCaseEntry(3, 100)};
    const Entries set = entrySet(u"photo.jpg", 10, 5000);
    // Whole sets of three entries go in while they fit: ten sets make 30, an eleventh would make
    // 33, and two single name entries fill the cluster to exactly 32.
    const Entries full = [&] {
        Entries all;
        while (all.size() + set.size() <= 32)
            all = all + set;
        while (all.size() < 32)
            all.push_back(nameEntry(u"pad"));
        return all;
    }();
    // A cluster may hold one invalid entry but not two, and two bitmaps but not three; a second
    // GUID or up-case table already rules it out as a directory.
    const struct
    {
        const char* FName;
        Entries FEntries;  ///< padded with empty entries to 32
        // The AndEmpty kinds apply when empty entries follow the used ones; with all 32 in use the
        // plain kind is expected.
        EExFATClusterKind FKind;
        // Counts the valid entries handed back, without the empty and invalid ones: set, junk, set
        // is seven entries and gives 6. They are handed back even when the cluster is judged to be
        // no directory.
        size_t FKept;
    } Cases[] = {
        {"all empty", {}, eckEmpty, 0},
        {"root", root + set, eckBitmapAndEmpty, 6},
        {"full root", root + full, eckBitmap, 32},
        {"entries", set, eckEntriesAndEmpty, 3},
        {"full cluster of entries", full, eckEntries, 32},
        {"one invalid entry tolerated", set + Entries{junk} + set, eckEntriesAndEmpty, 6},
        {"two invalid entries", set + Entries{junk, junk} + set, eckNotDirectory, 6},
        {"three labels", Entries{labelEntry(u"A"), labelEntry(u"B"), labelEntry(u"C")}, eckNotDirectory, 3},
        {"two GUIDs", Entries{changed(Entry{}, [](Entry& e) { e[0] = 0xA0; }), changed(Entry{}, [](Entry& e) { e[0] = 0xA0; })}, eckNotDirectory, 2},
        {"two up-case tables", Entries{upCaseEntry(3, 10), upCaseEntry(5, 10)}, eckNotDirectory, 2},
        {"two bitmaps (TexFAT)", Entries{bitmapEntry(2, 10), bitmapEntry(3, 10)}, eckBitmapAndEmpty, 2},
        {"three bitmaps", Entries{bitmapEntry(2, 10), bitmapEntry(3, 10), bitmapEntry(4, 10)}, eckNotDirectory, 3},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.FName);
        std::vector<uint8_t> bytes(32 * 32, 0);
        // The limit of 32 matters for the full root, whose 3 + 32 entries exceed the cluster: the
        // last three are left out.
        for (size_t i = 0; i < c.FEntries.size() && i < 32; ++i)
            std::copy(c.FEntries[i].begin(), c.FEntries[i].end(), bytes.begin() + 32 * i);
        std::vector<ExFATDirectoryEntry> kept{Entry{}};  // appended to, never cleared
        EXPECT_EQ(classifier.classifyCluster(bytes.data(), bytes.size(), kept), c.FKind);
        // The 1 is the entry that was in the vector before the call. Had the call cleared the
        // vector, the count would be one short.
        EXPECT_EQ(kept.size(), 1 + c.FKept);
    }
}
