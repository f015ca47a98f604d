// The FAT directory-tree scanner over card images made by mkfs.fat and mtools: the tree, the
// names, deleted entries, and the bytes a recovery would copy for present, fragmented and
// deleted files.

#include "FileSystems/VolumeObject.h"
#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

using namespace FileSystems;
using namespace KxVolumeTest;

namespace
{

struct Card
{
    const char* FImage;
    EFileSystem FKind;
};

class CardImage : public ::testing::TestWithParam<Card>
{
};

TEST_P(CardImage, TreeNamesAndBytes)
{
    KX_REQUIRE_CARD_IMAGES(dir);
    KxSectorTest::ImageView view(dir / GetParam().FImage);
    ASSERT_TRUE(view.valid());
    const auto info = fatInfoFromBootSector(view);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->FileSystem, GetParam().FKind);

    const auto analyzer = analyze(view, {*info});
    const VolumeImpl* volume = analyzer->volume(0);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->rootDirectory(), nullptr);
    EXPECT_EQ(volume->detachedDirectoryCount(), 0u);
    const auto list = listing(*volume);

    // Present files come back byte for byte, the fragmented D included.
    const auto payload = dir / "payload";
    const struct
    {
        const char* FPath;
        const char* FPayload;
    } Present[] = {
        {"DCIM/100KXCAM/IMG_0001.JPG", "IMG_0001.JPG"},
        {"DCIM/100KXCAM/IMG_0002.JPG", "IMG_0002.JPG"},
        {"DCIM/100KXCAM/Holiday picture number one.jpg", "long-photo.jpg"},
        {"Long folder name/A rather long file name 40.txt", "NOTE.TXT"},
        {"MISC/A.BIN", "A.BIN"},
        {"MISC/C.BIN", "C.BIN"},
        {"MISC/D.BIN", "D.BIN"},
    };
    for (const auto& p : Present) {
        SCOPED_TRACE(p.FPath);
        const Listed* l = find(list, p.FPath);
        ASSERT_NE(l, nullptr);
        EXPECT_FALSE(l->FDeleted);
        EXPECT_EQ(recoveredBytes(view, 0, *l->FObject), fileContents(payload / p.FPayload));
    }
    EXPECT_GT(find(list, "MISC/D.BIN")->FObject->dataExtents().count(), 1u) << "D is fragmented";

    // Deleted contiguous photos come back whole; a lost first letter shows as "?".
    const struct
    {
        const char* FPath;
        const char* FPayload;
    } Deleted[] = {
        {"DCIM/100KXCAM/?MG_0003.JPG", "IMG_0003.JPG"},
        {"DCIM/100KXCAM/Deleted photo with a long name.jpg", "deleted-long.jpg"},
    };
    for (const auto& d : Deleted) {
        SCOPED_TRACE(d.FPath);
        const Listed* l = find(list, d.FPath);
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE(l->FDeleted);
        EXPECT_FLOAT_EQ(l->FObject->score(), 0.5f);
        EXPECT_EQ(recoveredBytes(view, 0, *l->FObject), fileContents(payload / d.FPayload));
    }
    const Listed* longPhoto = find(list, "DCIM/100KXCAM/Holiday picture number one.jpg");
    EXPECT_EQ(longPhoto->FObject->alternativeName(), "HOLIDA~1.JPG");

    // The deleted folder keeps its deleted file.
    const Listed* old = find(list, "?LD");
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->FDeleted);
    EXPECT_TRUE(old->FObject->isDirectory());
    const Listed* gone = find(list, "?LD/?ONE.BIN");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(recoveredBytes(view, 0, *gone->FObject), fileContents(payload / "GONE.BIN"));

    // All forty long names of the folder that spans several clusters.
    for (int i = 1; i <= 40; ++i) {
        const Listed* l = find(list, "Long folder name/A rather long file name " + std::to_string(i) + ".txt");
        ASSERT_NE(l, nullptr) << i;
        EXPECT_EQ(l->FDeleted, i == 7) << i;
    }
}

TEST(HolesCard, DeletedPhotosComeBackAroundTheLiveOnes)
{
    KX_REQUIRE_CARD_IMAGES(dir);
    KxSectorTest::ImageView view(dir / "card-fat32-holes.img");
    ASSERT_TRUE(view.valid());
    const auto info = fatInfoFromBootSector(view);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->FileSystem, fsFAT32);
    ASSERT_EQ(info->BlockSize, 16384u);
    const auto analyzer = analyze(view, {*info});
    const VolumeImpl* volume = analyzer->volume(0);
    ASSERT_NE(volume, nullptr);

    // Each photo on the card has its original under payload/holes, by the name it was given;
    // a deleted one has lost its first letter, which its folder tells: H in 100KXCAM, R in
    // 101KXCAM.
    size_t present = 0, deletedWhole = 0, deletedAround = 0, overwritten = 0;
    for (const Listed& l : listing(*volume)) {
        if (l.FObject->isDirectory())
            continue;
        SCOPED_TRACE(l.FPath);
        const bool secondRound = l.FPath.find("/101KXCAM/") != std::string::npos;
        std::string name = l.FPath.substr(l.FPath.rfind('/') + 1);
        if (l.FDeleted)
            name[0] = secondRound ? 'R' : 'H';
        const std::string original = fileContents(dir / "payload/holes" / name);
        ASSERT_FALSE(original.empty());
        const std::string bytes = recoveredBytes(view, 0, *l.FObject);
        if (!l.FDeleted) {
            EXPECT_EQ(bytes, original);
            ++present;
        } else if (secondRound || name == "H0000001.JPG") {
            // Written around live photos (round two) or whole (the first photo).
            EXPECT_EQ(bytes, original);
            (l.FObject->dataExtents().count() > 1 ? deletedAround : deletedWhole) += 1;
        } else {
            // Its hole was refilled by round two: its first cluster holds another photo.
            EXPECT_NE(bytes, original);
            EXPECT_EQ(bytes.size(), l.FObject->size());
            ++overwritten;
        }
    }
    EXPECT_EQ(present, 22u);
    EXPECT_EQ(deletedAround + deletedWhole, 4u);
    EXPECT_GE(deletedAround, 2u) << "the fixture no longer makes deleted photos run around live ones";
    EXPECT_EQ(overwritten, 10u);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardImage,
                         ::testing::Values(Card{"card-fat12.img", fsFAT12}, Card{"card-fat16.img", fsFAT16},
                                           Card{"card-fat32.img", fsFAT32}),
                         [](const auto& info) {
                             std::string name = info.param.FImage;
                             return name.substr(5, 5);
                         });

}  // namespace
