/*
 * Derives disk properties from kernel names, sysfs paths and attributes, without opening a device
 * node. A name is classified first and attributes then decide whether the disk is listed; bus, USB
 * ids, address, removability, card serial and block size are separate questions. The functions
 * keep no state, so they can be called in any order. Missing or malformed input gives a neutral
 * answer such as 0, 512 or an empty string, not an error.
 */
#include "linux/SysfsRules.h"

#include "Platform/SysfsTree.h"
#include "Utils/StringUtils.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace Devices::Linux
{
namespace
{

// A 32-bit number in hexadecimal digits, "0x" before it or not.
std::optional<uint32_t> hexNumber32(std::string_view text)
{
    // from_chars does not accept a "0x" prefix in base 16, so it has to go first.
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops quietly at the first character that is no hex digit, hence the test of end.
    // More than 8 digits are refused even when the leading ones are zeros.
    if (text.empty() || text.size() > 8 || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string serialText(uint32_t serial)
{
    // Eight digits and the terminating zero; 0x2f becomes "0000002f".
    char text[9];
    std::snprintf(text, sizeof text, "%08x", serial);
    return text;
}

bool allDigits(const std::string& text, size_t from, size_t to)
{
    // The range is from up to but not including to. An empty range fails, so a bare prefix such as
    // "sr" is not taken for a numbered device.
    if (from >= to || to > text.size())
        return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

bool allLowerLetters(const std::string& text, size_t from)
{
    if (from >= text.size())
        return false;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] < 'a' || text[i] > 'z')
            return false;
    return true;
}

// A name made of the prefix followed by a decimal number ("usb1", "ata3").
bool prefixAndNumber(const std::string& text, const char* prefix)
{
    const size_t length = std::char_traits<char>::length(prefix);
    return text.starts_with(prefix) && allDigits(text, length, text.size());
}

std::vector<std::string> components(const std::string& devPath)
{
    std::vector<std::string> parts;
    (void)Utils::tokenize(devPath, "/", "", "", false, parts);
    return parts;
}

// Use value only after true: "12a" stores 12 and still returns false because of the tail.
bool parseNumber(const std::string& text, uint32_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<EInterfaceClass> classOfBlockNode(const std::string& name)
{
    if (prefixAndNumber(name, "sr"))
        return icCDROM;
    if (prefixAndNumber(name, "fd"))
        return icFloppy;
    // The suffix must be digits to the end, which keeps out partitions and boot areas such as
    // "mmcblk0p1" and "mmcblk0boot0".
    if (prefixAndNumber(name, "loop") || prefixAndNumber(name, "mmcblk"))
        return icDisk;
    // Whole disks end in letters: "sda" and "sdab" pass, while the partition "sda1" fails on its
    // digit.
    if ((name.starts_with("sd") || name.starts_with("vd") || name.starts_with("hd")) &&
        allLowerLetters(name, 2))
        return icDisk;
    if (name.starts_with("xvd") && allLowerLetters(name, 3))
        return icDisk;
    // nvme<controller>n<namespace>; the per-path nodes nvme<subsystem>c<controller>n<ns> of
    // a multipath namespace are the same medium again.
    if (name.starts_with("nvme")) {
        // The search starts behind "nvme" to skip the n of the prefix. In "nvme0n1" it finds index
        // 5, with "0" before and "1" after it. In "nvme0c1n1" the part before the n is "0c1",
        // which is not all digits, so the node is refused.
        const size_t n = name.find('n', 4);
        if (n != std::string::npos && allDigits(name, 4, n) && allDigits(name, n + 1, name.size()))
            return icDisk;
    }
    return std::nullopt;
}

// kind is written on a true return alone; a missing hidden attribute counts as not hidden.
bool isListedDisk(const Platform::SysfsTree& sysfs, const std::string& devPath,
                  EInterfaceClass& kind)
{
    const std::optional<EInterfaceClass> found =
        classOfBlockNode(Platform::SysfsTree::baseName(devPath));
    if (!found)
        return false;
    if (sysfs.attribute(devPath, "hidden").value_or("0") == "1")
        return false;
    if (Platform::SysfsTree::baseName(devPath).starts_with("loop")) {
        // An unattached loop device has no backing file (and no medium).
        const std::optional<std::string> backing = sysfs.attribute(devPath, "loop/backing_file");
        if (!backing || backing->empty())
            return false;
    }
    kind = *found;
    return true;
}

// One path can name several buses, so the order of the tests below is the ranking. A SATA disk
// under ".../ata1/host0/..." sets both ata and scsi and is reported as "ata"; "scsi" is left for a
// host without a more specific bus.
std::string busOfDisk(const std::string& devPath,
                      const std::map<std::string, std::string>& properties)
{
    const std::vector<std::string> parts = components(devPath);
    const std::string name = parts.empty() ? std::string() : parts.back();
    if (devPath.starts_with("/devices/virtual/block/loop"))
        return "loop";
    bool ata = false, nvme = false, mmc = false, virtio = false, scsi = false, firewire = false;
    for (const std::string& part : parts) {
        // Returns at once because USB outranks the other buses: a USB disk's path also holds a
        // "host" component.
        if (prefixAndNumber(part, "usb"))
            return "usb";
        if (prefixAndNumber(part, "fw") || part == "firewire")
            firewire = true;
        else if (prefixAndNumber(part, "ata"))
            ata = true;
        else if (part == "nvme" || prefixAndNumber(part, "nvme"))
            nvme = true;
        else if (part == "mmc_host")
            mmc = true;
        else if (prefixAndNumber(part, "virtio"))
            virtio = true;
        else if (prefixAndNumber(part, "host"))
            scsi = true;
    }
    if (firewire)
        return "ieee1394";
    if (ata)
        return "ata";
    if (nvme)
        return "nvme";
    if (mmc)
        return "mmc";
    if (virtio)
        return "virtio";
    if (scsi)
        return "scsi";
    if (prefixAndNumber(name, "fd"))
        return "floppy";
    const auto bus = properties.find("ID_BUS");
    return bus != properties.end() ? bus->second : std::string();
}

std::string usbDeviceAbove(const Platform::SysfsTree& sysfs, const std::string& devPath)
{
    // Each step removes one component, so the walk ends at "/devices".
    for (std::string path = Platform::SysfsTree::parentPath(devPath); !path.empty();
         path = Platform::SysfsTree::parentPath(path)) {
        // Interface directories such as "2-1:1.0" lack these attributes, so the walk passes them
        // and reaches the device "2-1". Going upwards, it meets the device before the hubs it
        // hangs on.
        if (sysfs.attribute(path, "idVendor", 64) && sysfs.attribute(path, "idProduct", 64))
            return path;
    }
    return {};
}

uint16_t hexIdAttribute(const Platform::SysfsTree& sysfs, const std::string& devPath,
                        const std::string& name)
{
    const std::optional<std::string> text = sysfs.attribute(devPath, name, 64);
    // Just four digits are accepted, so the value always fits 16 bits. A result of 0 can mean a
    // missing attribute as well as a stored "0000".
    if (!text || text->size() != 4)
        return 0;
    uint16_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + 4, value, 16);
    return error == std::errc() && end == text->data() + 4 ? value : 0;
}

uint32_t parentAddress(const Platform::SysfsTree& sysfs, const std::string& usbDevice,
                       const std::string& deviceLink)
{
    if (!usbDevice.empty()) {
        // The USB devpath attribute is the chain of hub ports ("2", "1.3"); the last one is
        // the port on the hub the device sits on.
        const std::string ports = sysfs.attribute(usbDevice, "devpath", 64).value_or("");
        const size_t dot = ports.rfind('.');
        uint32_t port = 0;
        // "1.3" gives 3 and "2" gives 2. An unreadable port returns 0 without trying the SCSI
        // address, since the disk is known to be on USB.
        if (parseNumber(dot == std::string::npos ? ports : ports.substr(dot + 1), port))
            return port & 0xFF;
        return 0;
    }
    // A SCSI address: host:channel:target:lun.
    std::vector<std::string> fields;
    Utils::split(Platform::SysfsTree::baseName(deviceLink), ":", fields);
    uint32_t target = 0;
    // "6:0:2:0" gives target 2; a name without exactly four fields is no SCSI address.
    if (fields.size() == 4 && parseNumber(fields[2], target))
        return target & 0xFF;
    return 0;
}

bool isRemovableDisk(const Platform::SysfsTree& sysfs, const std::string& diskDevPath)
{
    if (sysfs.attribute(diskDevPath, "removable").value_or("0") == "1")
        return true;
    // SD cards on the MMC bus report 0, yet they are what every user calls removable.
    const std::string device = sysfs.linkTarget(diskDevPath, "device");
    return !device.empty() && sysfs.attribute(device, "type").value_or("") == "SD";
}

std::string memoryCardSerial(const Platform::SysfsTree& sysfs, const std::string& diskDevPath)
{
    // The empty property map leaves the decision to the path alone, as no ID_BUS can match.
    if (busOfDisk(diskDevPath, {}) != "mmc")
        return {};
    const std::string card = sysfs.linkTarget(diskDevPath, "device");
    if (card.empty())
        return {};
    // An absent, empty or malformed attribute yields no number and falls through to the CID.
    if (const std::optional<uint32_t> serial = hexNumber32(sysfs.attribute(card, "serial", 64).value_or("")))
        return serialText(*serial);
    // The CID register, 32 hex digits: the product serial number is bits 55 to 24 on an SD
    // card, bits 47 to 16 on an MMC card.
    const std::string cid = sysfs.attribute(card, "cid", 64).value_or("");
    if (cid.size() != 32)
        return {};
    const bool mmcCard = sysfs.attribute(card, "type", 64).value_or("") == "MMC";
    // The first digit holds bits 127 to 124, so bit 55 lies in digit (127 - 55) / 4 = 18 and bit
    // 47 in digit 20. Eight digits from there are the 32 bits of the number.
    const std::optional<uint32_t> serial = hexNumber32(std::string_view(cid).substr(mmcCard ? 20 : 18, 8));
    return serial ? serialText(*serial) : std::string();
}

uint32_t logicalBlockSize(const Platform::SysfsTree& sysfs, const std::string& diskDevPath)
{
    const std::optional<uint64_t> size = sysfs.numberAttribute(diskDevPath, "queue/logical_block_size");
    // Zero and sizes above 1 MiB count as unusable too. The upper bound also makes the cast to 32
    // bits lossless.
    if (!size || *size == 0 || *size > (1u << 20))
        return 512;
    return static_cast<uint32_t>(*size);
}

}  // namespace Devices::Linux
