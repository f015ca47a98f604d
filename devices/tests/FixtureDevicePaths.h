/*
 * Spells out the sysfs path of each disk in the fixture machine, from the controller or platform
 * device down to the block node. The paths start at /devices, without the /sys mount point.
 */
#pragma once
// sysfs device paths of the disks in the generated fixture machine
// (devices/tests/fixtures/make-device-trees.py).

#include <string>

namespace FixtureDevicePaths
{
inline const std::string kSda = "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
inline const std::string kSdb =
    "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
// This disk sits behind a USB hub: 1-1.2 is port 2 of the hub on port 1 of bus 1, whereas sdb is
// plugged straight into port 4.
inline const std::string kSdc =
    "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0/host7/target7:0:0/7:0:0:0/block/sdc";
inline const std::string kSdd = "/devices/pci0000:00/0000:00:03.0/0000:02:00.0/host2/port-2:0/"
                                "end_device-2:0/target2:0:0/2:0:0:0/block/sdd";
inline const std::string kSr0 = "/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0";
inline const std::string kNvme = "/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
inline const std::string kMmc = "/devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0";
inline const std::string kLoop = "/devices/virtual/block/loop0";
inline const std::string kFloppy = "/devices/platform/floppy.0/block/fd0";
}  // namespace FixtureDevicePaths
