// Options, file types and device lists of the engine, without scanning.

#include "EngineTestSupport.h"
#include "QM/Quillmark.h"

#include <gtest/gtest.h>

namespace
{

using ErrorCodes::EResult;
using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;

// One call of setScanRange with the result it must give. The cases below fill the fields by
// position, so their order must stay as it is.
struct RangeCase
{
    uint32_t FBlockSize;
    // A begin of 0 with an end of 0 selects the whole device. Otherwise the end must lie above the
    // begin: 8 to 16 passes, 8 to 8 and 9 to 8 are refused.
    uint64_t FBegin;
    uint64_t FEnd;
    EResult FExpected;
};

class ScanRangeSetter : public ::testing::TestWithParam<RangeCase>
{
};

// Each case gets a fresh engine, so a window accepted by one case cannot influence the next.
TEST_P(ScanRangeSetter, RefusesInconsistentWindows)
{
    MemoryDeviceManager manager;
    QM::Quillmark engine(&manager);
    const RangeCase& c = GetParam();
    EXPECT_EQ(engine.setScanRange(c.FBlockSize, c.FBegin, c.FEnd), c.FExpected);
}

// A block size alone is fine, as in {4096, 0, 0}, but a window without a block size is not. An end
// of 0 does not mean "up to the end of the device" once the begin is set: {4096, 8, 0} is refused.
INSTANTIATE_TEST_SUITE_P(Cases, ScanRangeSetter,
                         ::testing::Values(RangeCase{0, 0, 0, ErrorCodes::resOK},  // whole device
                                           RangeCase{0, 1, 0, ErrorCodes::resInvalidParameter},
                                           RangeCase{0, 0, 8, ErrorCodes::resInvalidParameter},
                                           RangeCase{4096, 0, 0, ErrorCodes::resOK},
                                           RangeCase{4096, 8, 0, ErrorCodes::resInvalidParameter},
                                           RangeCase{512, 8, 8, ErrorCodes::resInvalidParameter},
                                           RangeCase{512, 9, 8, ErrorCodes::resInvalidParameter},
                                           RangeCase{512, 8, 16, ErrorCodes::resOK}));

TEST(EngineSettings, SettersCheckTheirArguments)
{
    MemoryDeviceManager manager;
    QM::Quillmark engine(&manager);
    // Empty (3 to 3) and reversed (4 to 3) ranges are both refused.
    EXPECT_EQ(engine.setSectorRange(3, 3), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(engine.setSectorRange(4, 3), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(engine.setSectorRange(0, 512), ErrorCodes::resOK);

    // The limit starts at 0x40000000. The smallest accepted value tested is 0x80000; 0x7FFFF, one
    // less, is refused and must leave the earlier limit in force, which is why the getter is asked
    // again.
    EXPECT_EQ(engine.getCacheMemoryLimit(), 0x40000000u);
    EXPECT_EQ(engine.setCacheMemoryLimit(0x7FFFF), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(engine.getCacheMemoryLimit(), 0x40000000u);
    EXPECT_EQ(engine.setCacheMemoryLimit(0x80000), ErrorCodes::resOK);
    EXPECT_EQ(engine.getCacheMemoryLimit(), 0x80000u);

    // An odd value such as 77 comes back unchanged, so the limit is not rounded.
    EXPECT_EQ(engine.setIOLimit(77), ErrorCodes::resOK);
    EXPECT_EQ(engine.getIOLimit(), 77u);
    engine.setDefragmentation(true);
    EXPECT_TRUE(engine.getDefragmentation());
}

TEST(EngineSettings, ScanControlWithoutAScanIsInactive)
{
    MemoryDeviceManager manager;
    QM::Quillmark engine(&manager);
    EXPECT_FALSE(engine.isScanning());
    EXPECT_EQ(engine.pause(), ErrorCodes::resInactive);
    EXPECT_EQ(engine.resume(), ErrorCodes::resInactive);
    EXPECT_EQ(engine.cancelScan(), ErrorCodes::resInactive);
    // A null device is reported as a bad argument, not as resInactive like the control calls
    // above.
    EXPECT_EQ(engine.scan(nullptr), ErrorCodes::resInvalidParameter);
}

TEST(EngineSettings, FileTypesAreSortedDistinctAndStartEnabled)
{
    MemoryDeviceManager manager;
    QM::Quillmark engine(&manager);
    for (uint32_t i = 0; i < engine.getFileTypeCount(); ++i) {
        EXPECT_TRUE(engine.isFileTypeEnabled(engine.getFileType(i)));
        // The index is unsigned, so i - 1 would wrap round for the first entry. Strictly ascending
        // neighbours prove the list both sorted and free of duplicates.
        if (i > 0) {
            EXPECT_LT(engine.getFileType(i - 1), engine.getFileType(i));
        }
    }
    // The count is the first index out of range. It throws here, whereas getVirtualDevice answers
    // nullptr for such an index.
    EXPECT_THROW((void)engine.getFileType(engine.getFileTypeCount()), std::out_of_range);

    engine.setFileTypeEnabled(FileInf::ftPNG, false);
    EXPECT_FALSE(engine.isFileTypeEnabled(FileInf::ftPNG));
    engine.setFileTypeEnabled(FileInf::ftPNG, true);
    EXPECT_TRUE(engine.isFileTypeEnabled(FileInf::ftPNG));
}

// The look-ups are static and need no engine. The extension comes without a dot.
TEST(EngineSettings, CatalogueLookUps)
{
    EXPECT_STREQ(QM::Quillmark::getFileTypeName(FileInf::ftPNG), "PNG");
    EXPECT_STREQ(QM::Quillmark::getFileTypeExtension(FileInf::ftPNG), "png");
    EXPECT_EQ(QM::Quillmark::getFileTypeCategory(FileInf::ftPNG), FileInf::fcImage);
    EXPECT_STREQ(QM::Quillmark::getFileCategoryName(FileInf::fcVideo), "Video");
}

TEST(EngineDevices, ARescanListsEachIdentifierOnceAndAFailedOneKeepsTheLists)
{
    MemoryDeviceManager manager;
    auto disk = std::make_shared<MemoryDisk>(512, std::vector<uint8_t>(4096));
    manager.add("first.img", disk);
    manager.add("twin.img", disk);
    manager.add("twin.img", disk);  // a second device under a taken identifier gets no handle
    QM::Quillmark engine(&manager);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    ASSERT_EQ(engine.getVirtualDeviceCount(), 2u);
    // Of the two devices named twin.img the handle belongs to the one added first, at index 1 of
    // the manager.
    EXPECT_EQ(engine.getVirtualDevice(1)->virtualDevice(), manager.FDevices[1].get());
    EXPECT_EQ(engine.getVirtualDevice(2), nullptr);
    EXPECT_EQ(engine.getLogicalDeviceCount(), 0u);

    QM::Device* first = engine.findVirtualDevice("first.img");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getDeviceClass(), Devices::dcVirtual);
    // 4096 bytes in blocks of 512 make 8 blocks.
    EXPECT_EQ(first->getBlockCount(), 8u);
    EXPECT_TRUE(first->isNotSystemDevice());
    EXPECT_EQ(engine.findVirtualDevice("first"), nullptr);  // whole identifiers only

    // The device popped here is the second twin, which has no handle, so the handles kept after
    // the failed rescan still refer to existing devices.
    manager.FRescanResult = ErrorCodes::resAccessDenied;
    manager.FDevices.pop_back();
    EXPECT_EQ(engine.rescanDevices(), ErrorCodes::resAccessDenied);
    EXPECT_EQ(engine.getVirtualDeviceCount(), 2u);
    EXPECT_EQ(engine.findVirtualDevice("first.img"), first);
}

TEST(EngineDevices, AnAddedImageIsListedFromTheNextRescanAndCanBeRemoved)
{
    MemoryDeviceManager manager;
    QM::Quillmark engine(&manager);
    ASSERT_EQ(engine.addVirtualDevice(std::string("added.img")), ErrorCodes::resOK);
    // Adding an image does not touch the engine's lists; the next rescan brings it in.
    EXPECT_EQ(engine.findVirtualDevice("added.img"), nullptr);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    EXPECT_NE(engine.findVirtualDevice("added.img"), nullptr);

    EXPECT_EQ(engine.removeVirtualDevice(std::string("other.img")), ErrorCodes::resNotFound);
    // The wide-string overload finds the image added under a narrow string. Unlike adding, removal
    // shows in the lists at once, without a rescan.
    EXPECT_EQ(engine.removeVirtualDevice(std::wstring(L"added.img")), ErrorCodes::resOK);
    EXPECT_EQ(engine.findVirtualDevice("added.img"), nullptr);
    EXPECT_EQ(manager.virtualDeviceCount(), 0u);
}

TEST(EngineDevices, AHandleOutlivesRescansAndReportsItsDeviceGoneWhileItIsAway)
{
    MemoryDeviceManager manager;
    auto disk = std::make_shared<MemoryDisk>(512, std::vector<uint8_t>(4096));
    manager.add("card.img", disk);
    manager.add("other.img", disk);
    QM::Quillmark engine(&manager);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    QM::Device* card = engine.findVirtualDevice("card.img");
    ASSERT_NE(card, nullptr);

    // A rescan that makes new objects for the same devices (as the machine's manager does)
    // keeps the handle and points it to the new object.
    manager.FDevices[0] = std::make_unique<KxEngineTest::MemoryDevice>("card.img", disk);
    // The assignment above destroyed the old device object, so the handle is not used again until
    // this rescan has bound it to the new one.
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    // Comparing pointers shows that the handle itself was kept, not replaced by an equal one.
    EXPECT_EQ(engine.findVirtualDevice("card.img"), card);
    EXPECT_EQ(card->virtualDevice(), manager.FDevices[0].get());
    EXPECT_EQ(card->getBlockCount(), 8u);

    // Gone: the handle a flow still holds answers without its device, under its identifier.
    manager.FDevices.erase(manager.FDevices.begin());
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(engine.findVirtualDevice("card.img"), nullptr);
    EXPECT_EQ(engine.getVirtualDeviceCount(), 1u);
    EXPECT_TRUE(card->isGone());
    EXPECT_FALSE(card->isReady());
    // These are the defaults of a handle without a device, except that the identifier is kept, so
    // that a later rescan can match the device again.
    EXPECT_EQ(card->getDeviceClass(), Devices::dcUnknown);
    EXPECT_EQ(card->getBlockCount(), 0u);
    EXPECT_FALSE(card->containsPath("/"));
    EXPECT_STREQ(card->getIdentifier(), "card.img");

    // Back again: the same handle, bound to the device that came.
    manager.add("card.img", disk);
    // The device returns behind other.img, no longer in first place, so the handle is found by
    // identifier and not by position.
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(engine.findVirtualDevice("card.img"), card);
    EXPECT_FALSE(card->isGone());
    EXPECT_TRUE(card->isReady());

    // A removed image file's handle stays valid too.
    QM::Device* other = engine.findVirtualDevice("other.img");
    ASSERT_NE(other, nullptr);
    // No rescan follows: the removal itself marks the handle as gone.
    EXPECT_EQ(engine.removeVirtualDevice(std::string("other.img")), ErrorCodes::resOK);
    EXPECT_TRUE(other->isGone());
    EXPECT_FALSE(other->isReady());
}

TEST(EngineDevices, HandlesWithoutADeviceAnswerTheirDefaults)
{
    // The cast gives the null pointer a type, so the constructor for a virtual device is chosen.
    QM::Device none(nullptr, static_cast<Devices::VirtualDevice*>(nullptr));
    EXPECT_EQ(none.getDeviceClass(), Devices::dcUnknown);
    // There is no identifier to fall back on here, so callers must expect a null pointer and not
    // an empty string.
    EXPECT_EQ(none.getIdentifier(), nullptr);
    // Without a device the answers lean to caution: read-only, not ready, and not confirmed to be
    // outside the system.
    EXPECT_TRUE(none.isReadOnly());
    EXPECT_FALSE(none.isReady());
    EXPECT_EQ(none.getBlockSize(), 0u);
    EXPECT_FALSE(none.isNotSystemDevice());
    EXPECT_EQ(none.getLogicalDeviceType(), Devices::ldtUnknown);
    EXPECT_EQ(none.getLogicalDevice(0), nullptr);
}

}  // namespace
