// The device list (which devices a user may pick, in which order), the selection, the file
// systems on the selected device and the variables every text about a device uses.

#include "QMApp/ControllerModel.h"

#include "Application/Controller.h"
#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "Devices/Device.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "Platform/FileIdentity.h"
#include "Platform/FileSystem.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "QMApp/OEMRead.h"
#include "QMApp/WorkDirectories.h"
#include "Translation/VariableSet.h"
#include "Utils/StringUtils.h"

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>

namespace QMApp
{

namespace
{

constexpr const char* kSelectedDevice = "SelectedDevice";
constexpr const char* kWorkDirectoriesValue = "WorkDirectories";

// The device getters return C strings that may be null, and a std::string must not be built from a
// null pointer.
std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

/// Removable media first, fixed disks last; the same ranks for disk and volume types.
const char* typeRank(int32_t type)
{
    // The ranks are compared as text inside getDeviceSortKey's keys, so they have to keep the same
    // length and stand ahead of the model or mount point.
    switch (type) {
    case Devices::pdtRemovableDisk: return "0_";
    case Devices::pdtFloppy: return "1_";
    case Devices::pdtCDDVD: return "2_";
    case Devices::pdtFixedDisk: return "3_";
    default: return "9_";
    }
}

/// The type's value name without its three-letter prefix ("pdtFixedDisk" gives "FixedDisk").
std::string typeKeyName(const char* valueName)
{
    const std::string name = textOf(valueName);
    // A null name, or one of three letters or fewer, gives "Unknown", so includeDevice then asks
    // for a key such as "PhysicalUnknown".
    return name.size() > 3 ? name.substr(3) : std::string("Unknown");
}

/// A hexadecimal id as strtoul reads it: an optional 0x, digits up to the first other
/// character; nothing readable (or a value beyond 16 bits) gives 0, which no device has.
uint32_t readHexId(const std::string& text)
{
    // "0x1A2B" and "1A2B" both give 6699. "12345" is read as 0x12345, which exceeds 0xFFFF and
    // gives 0, as does a number too large for strtoul, which returns the largest value.
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 16);
    return value > 0xFFFF ? 0 : static_cast<uint32_t>(value);
}

}  // namespace

// ---- Rescan and visibility --------------------------------------------------------------

void ControllerModel::rescanDevices()
{
    // The lists stay as they are while a scan or save thread object exists, so callers such as
    // addImageFile then go on with the old ones.
    if (FScanThread || FSaveThread)
        return;
    // The lists hold plain pointers obtained from the engine. They are emptied before it rescans,
    // so that none is left pointing to a device it drops.
    FDevices.clear();
    FAllDevices.clear();
    (void)FEngine->rescanDevices();

    // Equal keys (two identical sticks, two volumes without mount points, two loop disks
    // without model or serial) must not hide each other: the identifier orders them.
    std::map<std::pair<std::string, std::string>, QM::Device*> listed;
    auto consider = [&](QM::Device* device) {
        if (!device)
            return;
        // FDevices receives only the included devices, in key order, while FAllDevices takes every
        // one in the engine's order. Devices that share both key and identifier appear once in the
        // first and separately in the second.
        if (includeDevice(device))
            listed.emplace(std::make_pair(getDeviceSortKey(*device), textOf(device->getIdentifier())), device);
        FAllDevices.push_back(device);
    };
    for (uint32_t i = 0; i < FEngine->getPhysicalDeviceCount(); ++i)
        consider(FEngine->getPhysicalDevice(i));
    for (uint32_t i = 0; i < FEngine->getLogicalDeviceCount(); ++i)
        consider(FEngine->getLogicalDevice(i));
    for (uint32_t i = 0; i < FEngine->getVirtualDeviceCount(); ++i)
        consider(FEngine->getVirtualDevice(i));
    for (const auto& [key, device] : listed)
        FDevices.push_back(device);

    // Done once, and only after the engine has rescanned, because initVolumeList works from the
    // engine. The flag also tells shutdownScratchSpace that there are settings to write back.
    if (!FWorkDirectoriesLoaded) {
        FWorkDirectoriesLoaded = true;
        FWorkDirectories->loadScratchDirName();
        FWorkDirectories->initVolumeList(*FEngine);
        FWorkDirectories->loadSettings(std::string());
        const Configuration::Value* stored = userValues().findValue(kWorkDirectoriesValue);
        FWorkDirectories->loadSettings(stored ? stored->asString() : std::string());
    }
}

std::string ControllerModel::getDeviceSortKey(const QM::Device& device)
{
    // The leading digit groups the classes: disks, then volumes, then image files. A fixed disk of
    // model "X100" with serial "77" gets "0_3_X100_77" and sorts after a removable one, whose key
    // starts with "0_0_".
    switch (device.getDeviceClass()) {
    case Devices::dcPhysical:
        return std::string("0_") + typeRank(device.getPhysicalDeviceType()) + textOf(device.getHardwareModel()) + "_" +
               textOf(device.getHardwareSerial());
    case Devices::dcLogical: {
        // Starts above paths that begin with "/", so a volume without a mount point sorts after
        // the mounted ones of its type. Taking the smallest mount point makes the key independent
        // of the order in which they are reported.
        std::string smallest = "ZZZ";
        for (uint32_t i = 0; i < device.getMountCount(); ++i) {
            const std::string mountPoint = textOf(device.getMountPoint(i));
            if (mountPoint < smallest)
                smallest = mountPoint;
        }
        return std::string("1_") + typeRank(device.getLogicalDeviceType()) + smallest;
    }
    case Devices::dcVirtual: return "2_" + textOf(device.getFileName());
    default: return "3_";
    }
}

bool ControllerModel::includeDevice(const QM::Device* device)
{
    if (!device)
        return false;
    OEM::Group& oem = FController.oem();
    if (!device->isReady()) {
        // Required; a missing key hides the device as the type keys do, rather than ending
        // the rescan.
        if (!oem.hasValue("Settings/Devices/NotReadyVisible")) {
            KX_LOG_LINE_(Log::llError).setContext(FController) << "Missing OEM Value Settings/Devices/NotReadyVisible";
            return false;
        }
        if (!OEMRead::boolOf(oem.value("Settings/Devices/NotReadyVisible")))
            return false;
    }
    const Devices::EDeviceClass deviceClass = device->getDeviceClass();
    // Virtual devices skip the type, system drive and USB rules below, but not the readiness rule
    // above.
    if (deviceClass == Devices::dcVirtual)
        return true;
    std::string keyName;
    // pdtFixedDisk gives "PhysicalFixedDisk" for a disk and "LogicalFixedDisk" for a volume, so
    // the two can be shown or hidden separately.
    if (deviceClass == Devices::dcPhysical)
        keyName = "Physical" + typeKeyName(Devices::enumName(device->getPhysicalDeviceType()));
    else if (deviceClass == Devices::dcLogical)
        keyName = "Logical" + typeKeyName(Devices::enumName(device->getLogicalDeviceType()));
    else
        return false;

    const std::string path = "Settings/Devices/" + keyName;
    // Asked before getShowAllDevices, so a type without a key stays hidden even when the user
    // wants to see all devices.
    if (!oem.hasValue(path)) {
        KX_LOG_LINE_(Log::llError).setContext(FController) << "Missing OEM Value " << path;
        return false;
    }
    // The user's choice lifts only the type's own setting; the system drive and USB rules below
    // still apply.
    if (!getShowAllDevices() && !OEMRead::boolOf(oem.value(path)))
        return false;
    // Hides the device only if the key exists and is false. A missing key leaves the system drive
    // visible, and the device stack is examined only when the answer matters.
    if (oem.hasValue("Settings/Devices/SystemDriveVisible") &&
        !OEMRead::boolOf(oem.value("Settings/Devices/SystemDriveVisible")) && holdsSystemVolume(*device))
        return false;
    const std::string usbList = OEMRead::optionalText(oem, "Settings/Devices/SpecificUSBOnly");
    // An empty list sets no limit on USB devices.
    if (usbList.empty())
        return true;
    return passesUSBFilter(*device, usbList);
}

bool ControllerModel::holdsSystemVolume(const QM::Device& device) const
{
    // The file system mounted at "/" rests on this device: directly, through a partition, or
    // through device-mapper and md stacking (the devices layer walks the stack).
    return device.containsPath("/");
}

bool ControllerModel::passesUSBFilter(const QM::Device& device, const std::string& list) const
{
    // With a list set, volumes are dropped even when they lie on a listed stick; only the disk
    // itself can pass. Virtual devices do not get here because includeDevice has already accepted
    // them.
    if (device.getDeviceClass() != Devices::dcPhysical) {
        KX_LOG_LINE_(Log::llDebug).setContext(FController) << "Ignoring " << Log::kv("Class", textOf(Devices::enumName(device.getDeviceClass())));
        return false;
    }
    const Devices::Device& disk = *device.device();
    const Devices::EBusType bus = device.getBusType();
    const uint32_t vendor = device.getUSBVID();
    const uint32_t product = device.getUSBPID();
    // A disk reported as SCSI may pass as well, provided it has both USB ids. Refusing zero ids
    // also matters for the list: readHexId turns an unreadable entry into 0, which would otherwise
    // match a disk without ids.
    if ((bus != Devices::btUSB && bus != Devices::btSCSI) || vendor == 0 || product == 0) {
        KX_LOG_LINE_(Log::llDebug).setContext(FController) << "Ignoring " << Log::kv("Dev", disk);
        return false;
    }
    std::vector<std::string> pieces;
    Utils::split(list, ";, ", " ", pieces);
    for (const std::string& piece : pieces) {
        const size_t slash = piece.find('/');
        // "1A2B/0001" names one product, while "1A2B" alone matches every product of that vendor:
        // without a slash, find gives npos and substr takes the whole piece.
        const uint32_t pieceVendor = readHexId(piece.substr(0, slash));
        if (pieceVendor != vendor) {
            KX_LOG_LINE_(Log::llDebug).setContext(FController) << "No match for " << Log::kv("Token", piece)
                                                               << Log::kv("VID", pieceVendor)
                                                               << Log::kv("Dev", disk);
            continue;
        }
        if (slash != std::string::npos) {
            const uint32_t pieceProduct = readHexId(piece.substr(slash + 1));
            if (pieceProduct != product) {
                KX_LOG_LINE_(Log::llDebug).setContext(FController)
                    << "No match for " << Log::kv("Token", piece) << Log::kv("VID", pieceVendor)
                    << Log::kv("PID", pieceProduct) << Log::kv("Dev", disk);
                continue;
            }
        }
        KX_LOG_LINE_(Log::llDebug).setContext(FController) << "Match for " << Log::kv("Token", piece)
                                                           << Log::kv("Dev", disk);
        // One matching entry is enough; the rest of the list is not read.
        return true;
    }
    return false;
}

// ---- Look-ups and selection -------------------------------------------------------------

QM::Device* ControllerModel::findDevice(const std::string& identifier) const
{
    // The visible devices are searched first, then all of them, so a device hidden from the list
    // can still be found by its identifier. The result is null if nothing matches, and a pointer
    // is good only until the next rescan.
    for (const std::vector<QM::Device*>* list : {&FDevices, &FAllDevices})
        for (QM::Device* device : *list)
            if (textOf(device->getIdentifier()) == identifier)
                return device;
    return nullptr;
}

QM::Device* ControllerModel::addImageFile(const std::string& path, ErrorCodes::EResult* result)
{
    ControllerModel* model = modelInstance();
    // This answer stands when there is no model or when the engine is scanning and is not asked at
    // all.
    ErrorCodes::EResult added = ErrorCodes::resBusy;
    QM::Device* device = nullptr;
    if (model) {
        if (!model->FEngine->isScanning())
            added = model->FEngine->addVirtualDevice(path);
        // Runs even if the engine refused the file, since the path may belong to a device it
        // already has. The path serves as the identifier in the look-up that follows.
        model->rescanDevices();
        device = model->findDevice(path);
    }
    // A device that was found counts as success whatever addVirtualDevice answered. If the engine
    // accepted the file but the look-up finds nothing, resOK would mislead, so it becomes
    // resNotFound; another error is passed on.
    if (result)
        *result = device ? ErrorCodes::resOK : added == ErrorCodes::resOK ? ErrorCodes::resNotFound : added;
    return device;
}

std::string ControllerModel::imageFileProblem(const std::string& path)
{
    Platform::FileStatus status;
    // The results are keys of messages, and empty text means that no problem was found.
    if (Platform::queryPath(path, status) != 0)
        return "ImageFile.Missing";
    Platform::FileIdentity identity;
    // Has to come before the tests below: a block device is not a regular file and would be turned
    // away, and the size limits are not applied to it.
    if (Platform::fileIdentity(path, identity) == ErrorCodes::resOK && identity.FIsBlockDevice)
        return std::string();
    if (!status.FIsRegularFile)
        return "ImageFile.NotAFile";
    if (status.FSize == 0)
        return "ImageFile.Empty";
    // An empty file was already answered above with a message of its own, so this covers sizes
    // from 1 byte up to just below the limit.
    return status.FSize < kSmallestImageFile ? "ImageFile.TooSmall" : std::string();
}

size_t ControllerModel::getDeviceCount()
{
    const ControllerModel* model = modelInstance();
    // Without a model the count is 0, so a loop that asks getDevice for each index does not run at
    // all.
    return model ? model->FDevices.size() : 0;
}

QM::Device* ControllerModel::getDevice(size_t index)
{
    const ControllerModel* model = modelInstance();
    // The index refers to the sorted, visible list and may mean another device after a rescan.
    if (!model || index >= model->FDevices.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return model->FDevices[index];
}

size_t ControllerModel::getAllDeviceCount()
{
    const ControllerModel* model = modelInstance();
    // Includes hidden devices, so these indexes belong to getAllDevice and do not fit getDevice.
    return model ? model->FAllDevices.size() : 0;
}

QM::Device* ControllerModel::getAllDevice(size_t index)
{
    const ControllerModel* model = modelInstance();
    if (!model || index >= model->FAllDevices.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return model->FAllDevices[index];
}

std::string ControllerModel::selectedDeviceName() const
{
    const Configuration::Value* value = userValues().findValue(kSelectedDevice);
    return value ? value->asString() : std::string();
}

// Only the identifier is stored, and the device is looked up on each call because a rescan
// replaces the pointers. The result is null when no present device has that identifier, for
// instance after a stick was pulled out.
QM::Device* ControllerModel::selectedDevice() const { return findDevice(selectedDeviceName()); }

void ControllerModel::setSelectedDevice(const std::string& identifier)
{
    ControllerModel* model = modelInstance();
    // Selecting the same device again keeps its file system counts, and the selection cannot
    // change while a scan thread exists.
    if (!model || model->FScanThread || identifier == model->selectedDeviceName())
        return;
    model->userValues().value(kSelectedDevice)->setString(identifier);
    // The counts belong to the device selected before. Until countFileSystems runs for the new
    // one, getDefaultScanMode answers smContentOverlapping. Both are reset before the hook runs,
    // so it does not see stale counts.
    model->FConfidentFileSystems = 0;
    model->FOtherFileSystems = 0;
    model->onSelectedDeviceChanged();
}

void ControllerModel::countFileSystems()
{
    const std::string name = selectedDeviceName();
    // With nothing selected, or while a scan thread exists, the earlier counts stay.
    if (name.empty() || FScanThread)
        return;
    uint32_t confident = 0;
    uint32_t other = 0;
    // A failed count may have left partial numbers behind, so both are taken as 0, which rules out
    // the normal and undelete modes.
    if (FEngine->countFileSystems(name.c_str(), &confident, &other) != ErrorCodes::resOK) {
        confident = 0;
        other = 0;
    }
    FConfidentFileSystems = static_cast<int32_t>(confident);
    FOtherFileSystems = static_cast<int32_t>(other);
}

// ---- Scan modes -------------------------------------------------------------------------

bool ControllerModel::isScanModeAvailable(EScanMode mode) const
{
    // The two content modes and the extended one do not depend on the counts. With 0 confident and
    // 2 other file systems the normal mode is available too, but undelete is not, as it needs a
    // confident one.
    switch (mode) {
    case smContentNonOverlapping:
    case smContentOverlapping:
    case smFileSystemExtended: return true;
    case smFileSystemUndelete: return FConfidentFileSystems > 0;
    case smFileSystemNormal: return FConfidentFileSystems > 0 || FOtherFileSystems > 0;
    default: return false;
    }
}

EScanMode ControllerModel::getDefaultScanMode() const
{
    // The same condition under which isScanModeAvailable allows smFileSystemNormal, and the other
    // answer is available without one, so the default is always a mode that can be chosen.
    return FOtherFileSystems >= 1 || FConfidentFileSystems >= 1 ? smFileSystemNormal : smContentOverlapping;
}

namespace
{
// Indexed by the value of EScanMode: the order has to follow the enumeration, with
// smFileSystemExtended as the last entry. Both look-ups below depend on that.
constexpr const char* kScanModeNames[] = {"ContentNonOverlapping", "ContentOverlapping", "FileSystemUndelete",
                                          "FileSystemNormal", "FileSystemExtended"};
}

std::string ControllerModel::getScanModeName(EScanMode mode)
{
    // The range test protects the array access; a mode outside the table is named "None".
    return mode >= 0 && mode <= smFileSystemExtended ? kScanModeNames[mode] : "None";
}

EScanMode ControllerModel::getScanModeByName(const std::string& name)
{
    // "None" is not in the table, so it ends as smNone, like an unknown name.
    for (int32_t mode = 0; mode <= smFileSystemExtended; ++mode)
        if (name == kScanModeNames[mode])
            return static_cast<EScanMode>(mode);
    return smNone;
}

// ---- Device variables -------------------------------------------------------------------

namespace
{

void addPhysicalVariables(const QM::Device& disk, Translation::VariableSet& variables)
{
    variables.set("BusType", textOf(Devices::enumName(disk.getBusType())));
    variables.set("DevicePresent", disk.isDevicePresent());
    variables.set("PhysicalDeviceType", textOf(Devices::enumName(disk.getPhysicalDeviceType())));
    // Drives often pad these texts with blanks, which would show up inside a sentence.
    variables.set("HardwareModel", Utils::trim(textOf(disk.getHardwareModel()), " \t"));
    variables.set("HardwareRevision", Utils::trim(textOf(disk.getHardwareRevision()), " \t"));
    variables.set("HardwareSerial", Utils::trim(textOf(disk.getHardwareSerial()), " \t"));
    variables.set("HardwareVendor", Utils::trim(textOf(disk.getHardwareVendor()), " \t"));
    variables.set("LogicalDeviceCount", disk.getLogicalDeviceCount());
    variables.set("MediaPresent", disk.isMediaPresent());
    variables.set("MediaSerial", textOf(disk.getMediaSerial()));
}

void addLogicalVariables(const QM::Device& volume, Translation::VariableSet& variables)
{
    variables.set("LogicalDeviceType", textOf(Devices::enumName(volume.getLogicalDeviceType())));
    variables.set("Formatted", volume.isFormatted());
    variables.set("FreeBlockCount", volume.getFreeBlockCount());
    variables.set("FreeReservedBlockCount", volume.getFreeReservedBlockCount());
    const uint32_t mounts = volume.getMountCount();
    variables.set("MountCount", mounts);
    // An unmounted volume still sets MountPoint0, so a text that names it finds an empty value.
    // The other mount points exist only as far as the count goes: two mounts set MountPoint0 and
    // MountPoint1.
    if (mounts == 0)
        variables.set("MountPoint0", std::string());
    for (uint32_t i = 0; i < mounts; ++i)
        variables.set("MountPoint" + std::to_string(i), textOf(volume.getMountPoint(i)));
    const uint32_t disks = volume.getPhysicalDeviceCount();
    variables.set("PhysicalDeviceCount", disks);
    // Unlike the mount points, no PhysicalDevice0 is set when the volume names no disk.
    for (uint32_t i = 0; i < disks; ++i)
        variables.set("PhysicalDevice" + std::to_string(i), textOf(volume.getPhysicalDeviceId(i)));
    variables.set("UsedBlockCount", volume.getUsedBlockCount());
    variables.set("VolumeLabel", textOf(volume.getVolumeLabel()));
    variables.set("VolumeSerial", textOf(volume.getVolumeSerial()));
}

/// The device's length in bytes: an image file's byte range as it is (a 1-byte file is 1
/// byte, not one block of 512), every other device its blocks.
uint64_t deviceSize(const QM::Device& device)
{
    // An end of UINT64_MAX gives no usable length, and an end before the beginning would make the
    // subtraction wrap; both cases fall through to the block count.
    if (device.getDeviceClass() == Devices::dcVirtual && device.getEndOffset() != UINT64_MAX &&
        device.getEndOffset() >= device.getBeginOffset())
        return device.getEndOffset() - device.getBeginOffset();
    uint64_t bytes = 0;
    // A product beyond 64 bits is reported as the largest value instead of wrapping round to a
    // small one.
    if (__builtin_mul_overflow(device.getBlockCount(), uint64_t{device.getBlockSize()}, &bytes))
        return UINT64_MAX;
    return bytes;
}

/// Vendor and model of a disk, as one text without stray blanks.
std::string modelOf(const QM::Device& disk)
{
    const std::string vendor = Utils::trim(textOf(disk.getHardwareVendor()), " \t");
    const std::string model = Utils::trim(textOf(disk.getHardwareModel()), " \t");
    // The blank is added only between two texts; if one is empty, joining them leaves just the
    // other.
    return vendor.empty() || model.empty() ? vendor + model : vendor + " " + model;
}

}  // namespace

std::string ControllerModel::deviceName(const QM::Device& device) const
{
    const std::string node = textOf(device.getUniquePath());
    std::string name;
    switch (device.getDeviceClass()) {
    // An image file is known by its file name alone, without a node in brackets.
    case Devices::dcVirtual: return textOf(device.getFileName());
    case Devices::dcPhysical: name = modelOf(device); break;
    case Devices::dcLogical:
        name = Utils::trim(textOf(device.getVolumeLabel()), " \t");
        // A volume without a label borrows the name of the first disk it lies on. The engine is
        // tested because it does not exist before initEngine.
        if (name.empty() && device.getPhysicalDeviceCount() > 0 && FEngine)
            if (const QM::Device* disk = FEngine->findPhysicalDevice(device.getPhysicalDeviceId(0)))
                name = modelOf(*disk);
        break;
    default: break;
    }
    // Model "X100" at "/dev/sda" gives "X100 (/dev/sda)". If one of the two is missing, the other
    // stands alone without brackets, and if both are, the result is empty.
    if (name.empty() || node.empty())
        return name.empty() ? node : name;
    return name + " (" + node + ")";
}

void ControllerModel::fillInDeviceVars(const QM::Device* device, Translation::VariableSet& variables) const
{
    // Without a device nothing is set, so variables already in the set keep their values.
    if (!device)
        return;
    variables.set("BlockCount", device->getBlockCount());
    variables.set("BlockSize", device->getBlockSize());
    variables.set("Identifier", textOf(device->getIdentifier()));
    variables.set("DeviceClass", textOf(Devices::enumName(device->getDeviceClass())));
    variables.set("PropertyIdentifier", textOf(device->getPropertyIdentifier()));
    variables.set("ReadOnly", device->isReadOnly());
    variables.set("Ready", device->isReady());
    variables.set("ReadAccess", device->hasReadAccess());
    variables.set("WriteAccess", device->hasWriteAccess());
    variables.set("UniquePath", textOf(device->getUniquePath()));
    variables.set("DeviceSize", deviceSize(*device));
    variables.set("DeviceName", deviceName(*device));

    switch (device->getDeviceClass()) {
    case Devices::dcPhysical:
        addPhysicalVariables(*device, variables);
        // The first volume's variables are added so that texts about a disk can name its mount
        // point or label; further volumes are not described. If the engine does not know the id,
        // this is logged and the volume's variables are not set.
        if (device->getLogicalDeviceCount() > 0) {
            const std::string volumeId = textOf(device->getLogicalDeviceId(0));
            if (const QM::Device* volume = FEngine->findLogicalDevice(volumeId.c_str()))
                addLogicalVariables(*volume, variables);
            else
                KX_LOG_LINE_(Log::llError).setContext(FController)
                    << "PD " << textOf(device->getIdentifier()) << " LD " << volumeId << " not present";
        }
        break;
    case Devices::dcLogical:
        addLogicalVariables(*device, variables);
        // The mirror of the case above: texts about a volume can use the bus type or serial of the
        // first disk it lies on.
        if (device->getPhysicalDeviceCount() > 0) {
            const std::string diskId = textOf(device->getPhysicalDeviceId(0));
            if (const QM::Device* disk = FEngine->findPhysicalDevice(diskId.c_str()))
                addPhysicalVariables(*disk, variables);
            else
                KX_LOG_LINE_(Log::llError).setContext(FController)
                    << "LD " << textOf(device->getIdentifier()) << " PD " << diskId << " not present";
        }
        break;
    case Devices::dcVirtual:
        variables.set("FileName", textOf(device->getFileName()));
        variables.set("BeginOffset", device->getBeginOffset());
        // Passed on as the engine reports it, so it can be UINT64_MAX; DeviceSize holds the length
        // worked out by deviceSize.
        variables.set("EndOffset", device->getEndOffset());
        break;
    default: break;
    }
}

}  // namespace QMApp
