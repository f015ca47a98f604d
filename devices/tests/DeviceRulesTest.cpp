// The small rules that turn sysfs and udev facts into device properties.

#include "linux/LogicalDeviceImpl.h"
#include "linux/PhysicalDeviceImpl.h"
#include "linux/SysfsRules.h"
#include "linux/UdevText.h"

#include "Devices/DeviceSection.h"
#include "KxTest/TestEnv.h"
#include "Platform/SysfsTree.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using namespace Devices;

// The whole name has to match. sdaa and nvme12n3 are disks, but a partition suffix (sda1,
// nvme0n1p1) or a missing index (loop, sr) gives no class. dm, md, ram, zram and nbd nodes are
// block devices as well, and still have to give nullopt instead of falling back to icDisk.
TEST(DeviceRules, BlockNodeNamesGiveTheirClass)
{
    const struct
    {
        const char* name;
        std::optional<EInterfaceClass> kind;
    } cases[] = {
        {"sda", icDisk},       {"sdaa", icDisk},        {"sda1", std::nullopt},
        {"nvme0n1", icDisk},   {"nvme12n3", icDisk},    {"nvme0c0n1", std::nullopt},
        {"nvme0n1p1", std::nullopt}, {"mmcblk0", icDisk}, {"mmcblk0boot0", std::nullopt},
        {"mmcblk0rpmb", std::nullopt}, {"mmcblk0p1", std::nullopt}, {"loop7", icDisk},
        {"loop", std::nullopt}, {"vda", icDisk},        {"xvdb", icDisk},
        {"hdc", icDisk},       {"sr0", icCDROM},        {"sr", std::nullopt},
        {"fd0", icFloppy},     {"ram0", std::nullopt},  {"zram0", std::nullopt},
        {"dm-0", std::nullopt}, {"md127", std::nullopt}, {"nbd0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Linux::classOfBlockNode(c.name), c.kind) << c.name;
}

// The path components decide, and their precedence matters: the usb, ata and fw1 paths also run
// through hostN/targetN folders, so "scsi" is the answer only where none of the narrower
// transports appears further up.
TEST(DeviceRules, BusFromTheSysfsPath)
{
    // With no udev properties given, each bus in the table can only have come from the path.
    const std::map<std::string, std::string> none;
    const struct
    {
        const char* path;
        const char* bus;
    } cases[] = {
        // A USB-SATA bridge is still a USB disk.
        {"/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block/sdb", "usb"},
        {"/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sdc", "ata"},
        {"/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "nvme"},
        {"/devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "mmc"},
        {"/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", "virtio"},
        {"/devices/pci0000:00/0000:00:03.0/0000:02:00.0/host2/port-2:0/end_device-2:0/"
         "target2:0:0/2:0:0:0/block/sdd", "scsi"},
        {"/devices/pci0000:00/0000:00:01.0/fw1/fw1.0/host9/target9:0:0/9:0:0:0/block/sde", "ieee1394"},
        {"/devices/virtual/block/loop0", "loop"},
        {"/devices/platform/floppy.0/block/fd0", "floppy"},
        {"/devices/vbd-51712/block/xvda", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Linux::busOfDisk(c.path, none), c.bus) << c.path;
    // The same xvda path gave "" above. Where the path names no bus, the text of ID_BUS is passed
    // on unchanged, even one that busTypeOf has no row for here.
    EXPECT_EQ(Linux::busOfDisk("/devices/vbd-51712/block/xvda", {{"ID_BUS", "xen"}}), "xen");
}

// The bus alone does not settle the type: "ata" is btSATA for a disk but btATAPI for an optical
// drive. The comparison is case-sensitive, so "USB" ends as btOther, just like mmc, virtio and an
// empty bus.
TEST(DeviceRules, BusTypesFollowTheBus)
{
    const struct
    {
        const char* bus;
        EInterfaceClass kind;
        EBusType type;
    } cases[] = {
        {"usb", icDisk, btUSB},        {"ata", icDisk, btSATA},      {"ata", icCDROM, btATAPI},
        {"scsi", icDisk, btSCSI},      {"nvme", icDisk, btNVME},     {"loop", icDisk, btLoopback},
        {"floppy", icFloppy, btFloppy}, {"ieee1394", icDisk, btFireWire}, {"mmc", icDisk, btOther},
        {"virtio", icDisk, btOther},   {"", icDisk, btOther},        {"USB", icDisk, btOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Linux::PhysicalDeviceImpl::busTypeOf(c.bus, c.kind), c.type) << c.bus;
}

// Two shapes count as a serial: four hex digits, a dash and four more, or sixteen hex digits in a
// row. From 1C2D3E4F5A6B7C8D the last eight digits, 5A6B7C8D, are kept and written as 5A6B:7C8D.
// Letters come out in upper case. Eight digits without a dash are refused, so the dash is part of
// the rule and not decoration.
TEST(DeviceRules, VolumeSerialsFromFileSystemIds)
{
    const struct
    {
        const char* uuid;
        const char* serial;
    } cases[] = {
        {"1234-ABCD", "1234:ABCD"},       // FAT, exFAT
        {"0a1b-2c3d", "0A1B:2C3D"},
        {"0000-000F", "0000:000F"},
        {"1C2D3E4F5A6B7C8D", "5A6B:7C8D"}, // NTFS: the low half of its 64-bit serial
        {"0b6c3f4e-2a1d-4c55-9a3e-7d1f2c3b4a59", ""},  // ext4 and friends have no such serial
        {"2019-07-01-12-00-00-00", ""},
        {"12G4-ABCD", ""},
        {"1234ABCD", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Linux::LogicalDeviceImpl::volumeSerialOf(c.uuid), c.serial) << c.uuid;
}

TEST(DeviceRules, UdevEncodedTexts)
{
    // The doubled backslash is C++ spelling; the decoder sees \x2f as four characters and makes
    // one of them. Decoded trailing blanks stay, so a caller that wants trimmed text has to trim
    // after decoding.
    EXPECT_EQ(Linux::decodeUdevText("SD\\x2fMMC\\x20\\x20"), "SD/MMC  ");
    EXPECT_EQ(Linux::decodeUdevText("plain"), "plain");
    // Incomplete or malformed escapes stay as written.
    EXPECT_EQ(Linux::decodeUdevText("a\\x2"), "a\\x2");
    EXPECT_EQ(Linux::decodeUdevText("a\\xZZb"), "a\\xZZb");
    // Escapes in direct succession: the scan has to resume right behind the fourth character of
    // the first one.
    EXPECT_EQ(Linux::decodeUdevText("\\x41\\x42"), "AB");
}

// The serial attribute comes first, and the CID is the fallback when it is absent or malformed.
// Where the serial sits in the CID depends on the card type: for SD it is bytes 9 to 12 (hex
// digits 18 to 25, 1a2b3c4d), for MMC bytes 10 to 13 (digits 20 to 27, deadbeef). A nine-digit
// serial is refused, not cut to eight.
TEST(DeviceRules, MemoryCardSerialsFromTheCardsAttributes)
{
    namespace fs = std::filesystem;
    const std::string mmcCard = "/devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa";
    const std::string usbReader = "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host8/target8:0:0/8:0:0:0";
    const struct
    {
        const char* what;
        std::string card;
        std::string serial, cid, type;  // "-": no such attribute
        const char* expected;
    } cases[] = {
        {"SD card serial", mmcCard, "0x1a2b3c4d", "0353445343363447801a2b3c4d0126d5", "SD", "1a2b3c4d"},
        {"short serial padded", mmcCard, "0x4d", "-", "SD", "0000004d"},
        {"SD card, CID only", mmcCard, "-", "0353445343363447801a2b3c4d0126d5", "SD", "1a2b3c4d"},
        {"MMC card, CID only", mmcCard, "-", "150100424a54443452c0deadbeef6a37", "MMC", "deadbeef"},
        {"malformed serial, CID used", mmcCard, "0xZZ", "0353445343363447801a2b3c4d0126d5", "SD", "1a2b3c4d"},
        {"serial too long", mmcCard, "0x1a2b3c4d5", "-", "SD", ""},
        {"CID of a wrong length", mmcCard, "-", "0353445343363447801a2b3c4d", "SD", ""},
        {"CID not hex", mmcCard, "-", "035344534336344780zzzzzzzz0126d5", "SD", ""},
        {"card gives neither", mmcCard, "-", "-", "SD", ""},
        // A card reader on USB passes no card register on; the SCSI device's own serial
        // attribute is not the card's.
        {"USB card reader", usbReader, "0x1a2b3c4d", "0353445343363447801a2b3c4d0126d5", "-", ""},
    };
    const fs::path root = KxTest::workDir() / "card-serial-sysfs";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from an empty tree. Otherwise the 0x4d serial of the second row would
        // still be there for the third, which is meant to have only a CID.
        fs::remove_all(root);
        const std::string disk = c.card + "/block/" + (c.card == mmcCard ? "mmcblk0" : "sdd");
        // The parts are joined as strings because the sysfs paths begin with a slash; the path
        // operator / would take such a right-hand side as absolute and drop the root.
        fs::create_directories(root.string() + disk);
        fs::create_directories(root.string() + c.card);
        // This link leads from the disk to the attributes of its card. Its parent, the disk
        // folder, has to exist before it can be made.
        fs::create_directory_symlink(root.string() + c.card, root.string() + disk + "/device");
        // The values are written with a newline at the end, as sysfs attributes have, so the
        // reader must not count it as part of the serial or of the CID's length.
        for (const auto& [name, value] : {std::pair{"serial", c.serial}, {"cid", c.cid}, {"type", c.type}})
            if (value != "-")
                std::ofstream(root.string() + c.card + "/" + name) << value << "\n";
        const Platform::SysfsTree sysfs(root.string());
        EXPECT_EQ(Linux::memoryCardSerial(sysfs, disk), c.expected);
    }
    // No device link at all.
    fs::remove_all(root);
    fs::create_directories(root.string() + mmcCard + "/block/mmcblk0");
    EXPECT_EQ(Linux::memoryCardSerial(Platform::SysfsTree(root.string()), mmcCard + "/block/mmcblk0"), "");
    fs::remove_all(root);
}

// Ends are exclusive: 100 + 900 = 1000 still fits, 100 + 901 does not. In the last row 10 +
// UINT64_MAX wraps to 9, which a plain comparison of the ends would take as lying inside the disk.
TEST(DeviceSection, ContainmentNeedsTheSameDiskAndACoveringRange)
{
    const DeviceSection disk{1, 0, 1000};
    const struct
    {
        DeviceSection other;
        bool contained;
    } cases[] = {
        {{1, 0, 1000}, true},     // a section contains itself
        {{1, 100, 900}, true},    // reaches the end exactly
        {{1, 100, 901}, false},
        {{2, 100, 10}, false},    // another disk
        {{1, 1000, 0}, true},     // empty range at the end
        {{1, 1001, 0}, false},
        {{1, 10, UINT64_MAX}, false},  // a length that would wrap the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(disk.contains(c.other), c.contained)
            << c.other.DiskNumber << " " << c.other.Offset << " " << c.other.Length;
    // This section ends exactly at UINT64_MAX, the largest end that does not wrap. The first probe
    // ends there too and fits; the second starts at 5, before the section's 10, and must not pass
    // through an unsigned subtraction that wraps.
    const DeviceSection huge{1, 10, UINT64_MAX - 10};
    EXPECT_TRUE(huge.contains({1, UINT64_MAX - 1, 1}));
    EXPECT_FALSE(huge.contains({1, 5, 1}));
}

// A section goes when one after it in the list lies inside it, so the order of the input matters.
// extended covers 100 to 600 and logical 200 to 300: extended is dropped when it comes first and
// kept when it comes second. The survivors keep their order.
TEST(DeviceSection, PruningDropsContainersOfLaterSections)
{
    const DeviceSection primary{1, 0, 100}, extended{1, 100, 500}, logical{1, 200, 100},
        other{1, 700, 100};
    const struct
    {
        std::vector<DeviceSection> in, out;
    } cases[] = {
        {{extended, logical}, {logical}},
        {{logical, extended}, {logical, extended}},
        {{primary, extended, logical, other}, {primary, logical, other}},
        // The same range twice: the first contains the second and goes.
        {{primary, primary}, {primary}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pruneContainingSections(c.in), c.out);
}
