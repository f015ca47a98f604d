/*
 * Turns one enumerated disk, optical drive or floppy record into a device object and keeps its
 * media state current. The constructor settles node path and device type first, because the size,
 * write-protection and identification steps read them. Texts from udev and sysfs come next, and an
 * answer from the drive itself then replaces them. getIdentifyData and getNVMEIdentifyData fetch
 * that answer, and each keeps a cached copy in the object. refresh repeats just the media and size
 * step, so hardware texts, bus and type stay as construction left them.
 */
#include "linux/PhysicalDeviceImpl.h"

#include "linux/DeviceManagerImpl.h"
#include "linux/DeviceOperationManagerLinux.h"
#include "linux/DeviceStack.h"
#include "linux/SysfsRules.h"
#include "linux/UdevText.h"

#include "DevOp/ATACommand.h"
#include "DevOp/DeviceOperationManager.h"
#include "DevOp/DriveIdentity.h"
#include "Devices/DeviceTypes.h"
#include "Devices/LogicalDevice.h"
#include "Log/Log.h"
#include "Platform/BlockDevice.h"
#include "Utils/ByteOrder.h"
#include "Utils/StringUtils.h"

namespace Devices::Linux
{
namespace
{

// The unit serial number page of a SCSI device (VPD page 0x80): a 4-byte header whose last
// two bytes give the length of the serial that follows. Padding spaces are dropped.
std::string serialFromVpdPage(const std::string& page)
{
    // Byte 1 is the page code, so an answer for another page is refused. The size test comes first
    // because the length read and the subtraction below need a complete header.
    if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80)
        return {};
    const size_t length = Utils::fromBigEndian16(page.data() + 2);
    // A page cut short gives no serial rather than part of one: with 00 80 00 08 in front, length
    // is 8 and the page must hold at least 12 bytes.
    if (length > page.size() - 4)
        return {};
    const std::string serial = Utils::trim(page.substr(4, length), " ");
    // Bytes from 0x20 to 0x7E pass; a single other one discards the whole serial instead of being
    // skipped.
    for (char c : serial)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return {};
    return serial;
}

// A route this disk does not have is no fault: such failures are logged at debug level.
Log::ELogLevel failureLevel(ErrorCodes::EResult result, Log::ELogLevel level)
{
    return DevOp::routeAbsent(result) ? Log::llDebug : level;
}

}  // namespace

// A record of another class, or one without a node path for its class, leaves early: sysfs path
// and identifier are set, but isDevicePresent stays false, type and bus stay unknown and the
// hardware texts stay empty.
PhysicalDeviceImpl::PhysicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info,
                                       std::vector<std::string> logicalDevices)
    : BlockNodeDeviceImpl(manager),
      FPortNumber(info.FParentAddress),
      FUSBVID(info.FUSBVendorID),
      FUSBPID(info.FUSBProductID),
      FLogicalDevices(std::move(logicalDevices))
{
    FSysfsPath = info.FInstanceID;
    FIdentifier = "PD:" + info.FInstanceID;
    switch (info.FClass) {
    case icDisk:
        if (info.FDiskDIPaths.empty())
            return;
        FNodePath = *info.FDiskDIPaths.begin();
        FDeviceType = isRemovableDisk(FManager->access().sysfs(), FSysfsPath) ? pdtRemovableDisk
                                                                              : pdtFixedDisk;
        // A linked volume can turn a fixed disk into a removable one, never the reverse. The
        // lookup goes through the manager, so volumes must be registered there before this object
        // is built; an id that is not found is passed over.
        for (const std::string& id : FLogicalDevices) {
            const LogicalDevice* volume = FManager->findLogicalDevice(id.c_str());
            if (volume && volume->getDeviceType() == ldtRemovableDisk)
                FDeviceType = pdtRemovableDisk;
        }
        break;
    case icCDROM:
        if (info.FCDROMDIPaths.empty())
            return;
        FNodePath = *info.FCDROMDIPaths.begin();
        FDeviceType = pdtCDDVD;
        break;
    case icFloppy:
        if (info.FFloppyDIPaths.empty())
            return;
        FNodePath = *info.FFloppyDIPaths.begin();
        FDeviceType = pdtFloppy;
        break;
    default:
        return;
    }
    FDevicePresent = true;
    // The identification calls hand FUniquePath, not FNodePath, to the operation manager, so it
    // must be set before getHardwareInfo runs.
    FUniquePath = FNodePath;
    FBusType = busTypeOf(info.FEnumeratorName, info.FClass);
    {
        // One node object serves both steps, so refreshSizes works on whatever state probeAccess
        // left it in. The braces end its life before getHardwareInfo, whose identification calls
        // go through a manager of their own.
        Platform::BlockDevice node;
        probeAccess(node);
        refreshSizes(node);
    }
    getHardwareInfo(info);
}

// Understands the bus names busOfDisk returns; "mmc", "virtio" and an empty name have no case here
// and give btOther. The result is not final: identifyDrive sets btNVME when the drive answers the
// NVMe identification with a model.
EBusType PhysicalDeviceImpl::busTypeOf(const std::string& name, EInterfaceClass interfaceClass)
{
    if (name == "usb")
        return btUSB;
    if (name == "ata")
        return interfaceClass == icCDROM ? btATAPI : btSATA;
    if (name == "scsi")
        return btSCSI;
    if (name == "nvme")
        return btNVME;
    if (name == "loop")
        return btLoopback;
    if (name == "floppy")
        return btFloppy;
    if (name == "ieee1394")
        return btFireWire;
    return btOther;
}

void PhysicalDeviceImpl::refresh()
{
    Platform::BlockDevice node;
    // A failed open is not an error here: refreshSizes then gets an unopened node and the sizes
    // come from sysfs. The same holds for a device without a node path.
    if (!FNodePath.empty())
        (void)node.open(FNodePath, Platform::BlockDevice::accRead, true);
    refreshSizes(node);
}

// FReady has to be assigned first, since the other two fields depend on it, and FDeviceType must
// already be known.
void PhysicalDeviceImpl::refreshSizes(Platform::BlockDevice& node)
{
    FReady = querySizes(FSysfsPath, node, FBlockSize, FBlockCount);
    // Only a card on the MMC/SD bus tells its own serial number; a USB card reader does not.
    FMediaSerial = FReady ? memoryCardSerial(FManager->access().sysfs(), FSysfsPath) : std::string();
    // Without a ready medium, and for an optical drive in any case, the device counts as read-only
    // and isWriteProtected is not asked.
    FReadOnly = !(FReady && FDeviceType != pdtCDDVD) || isWriteProtected();
}

// Each text is chosen on its own, so the vendor may come from udev and the revision from sysfs.
// FDevicePresent, FUniquePath and FDeviceType must be set before the call: they decide whether the
// drive itself is asked at the end.
void PhysicalDeviceImpl::getHardwareInfo(const DeviceInfo& info)
{
    const Platform::SysfsTree& sysfs = FManager->access().sysfs();
    const std::string device = sysfs.linkTarget(FSysfsPath, "device");
    // A missing device link and a missing attribute both read as empty, which makes firstOf move
    // on to the next source.
    auto deviceAttribute = [&](const char* name) {
        return device.empty() ? std::string() : sysfs.attribute(device, name).value_or("");
    };
    // The candidates are built before the call, so every listed source is read even when the first
    // one wins.
    auto firstOf = [](std::initializer_list<std::string> candidates) {
        for (const std::string& candidate : candidates)
            if (!candidate.empty())
                return candidate;
        return std::string();
    };

    // udev's encoded forms keep the drive's own spelling; the plain ones have "_" for spaces.
    const std::string vendorEnc = info.property("ID_VENDOR_ENC");
    const std::string modelEnc = info.property("ID_MODEL_ENC");
    FHardwareVendor = firstOf({vendorEnc.empty() ? std::string() : decodeUdevText(vendorEnc),
                               info.property("ID_VENDOR"), deviceAttribute("vendor")});
    FHardwareModel = firstOf({modelEnc.empty() ? std::string() : decodeUdevText(modelEnc),
                              info.property("ID_MODEL"), deviceAttribute("model"),
                              deviceAttribute("name")});
    FHardwareSerial = firstOf({info.property("ID_SERIAL_SHORT"), deviceAttribute("serial")});
    // The binary page is the last resort, read when neither udev nor the serial attribute gave a
    // text.
    if (FHardwareSerial.empty() && !device.empty())
        FHardwareSerial = serialFromVpdPage(sysfs.attribute(device, "vpd_pg80", 1024).value_or(""));
    FHardwareRevision = firstOf({info.property("ID_REVISION"), deviceAttribute("rev"),
                                 deviceAttribute("firmware_rev"), deviceAttribute("fwrev")});
    KX_LOG_THIS(Log::llDebug) << FIdentifier << ": Vendor '" << FHardwareVendor << "' Model '"
                              << FHardwareModel << "' Serial '" << FHardwareSerial
                              << "' Revision '" << FHardwareRevision << "'";
    // An optical drive answers IDENTIFY PACKET DEVICE, never the two identifications asked here:
    // asking would only log its unhandled device type on every rescan.
    if (FDevicePresent && !FUniquePath.empty() && FDeviceType != pdtCDDVD)
        identifyDrive();
}

// Asks for the ATA identification first and the NVMe one second, and stops at the first answer
// that names a model. An ATA success with an empty model therefore still leads to the NVMe
// attempt. The texts getHardwareInfo collected must be in place, because operationContext passes
// them along.
void PhysicalDeviceImpl::identifyDrive()
{
    // An answer without a model is a bridge's empty buffer, not the drive's identity.
    auto adopt = [this](const char* what, std::string model, std::string serial, std::string revision) {
        if (model.empty()) {
            KX_LOG_THIS(Log::llDebug) << what << " data of " << FUniquePath << " has no model; keeping udev's texts";
            return false;
        }
        // The answers carry no separate vendor text, so udev's vendor is dropped rather than
        // paired with a model from another source. Serial and revision are replaced too, even by
        // empty text.
        FHardwareVendor.clear();
        FHardwareModel = std::move(model);
        FHardwareSerial = std::move(serial);
        FHardwareRevision = std::move(revision);
        KX_LOG_THIS(Log::llDebug) << what << ": Model '" << FHardwareModel << "' Serial '" << FHardwareSerial
                                  << "' Revision '" << FHardwareRevision << "'";
        return true;
    };
    std::array<uint8_t, 512> identify{};
    // Offsets are bytes but lengths are 16-bit words: the serial takes 10 words (bytes 20 to 39),
    // the revision 4 words (46 to 53) and the model 20 words (54 to 93).
    if (getIdentifyData(identify) == ErrorCodes::resOK &&
        adopt("IDENTIFY", DevOp::identifyString(identify.data() + 54, 20),
              DevOp::identifyString(identify.data() + 20, 10), DevOp::identifyString(identify.data() + 46, 4)))
        return;
    std::vector<uint8_t> nvme(DevOp::kNVMEIdentifyBytes);
    // Here the lengths are bytes: serial 4 to 23, model 24 to 63, revision 64 to 71. An adopted
    // answer also settles the bus type, whatever the enumerator name gave.
    if (getNVMEIdentifyData(nvme) == ErrorCodes::resOK &&
        adopt("NVMe IDENTIFY", DevOp::driveText(nvme.data() + 24, 40), DevOp::driveText(nvme.data() + 4, 20),
              DevOp::driveText(nvme.data() + 64, 8)))
        FBusType = btNVME;
}

// FSysfs and FTransport point into the SystemAccess that FManager hands out, so a context must not
// outlive it.
DevOp::DeviceOperationContext PhysicalDeviceImpl::operationContext() const
{
    DevOp::DeviceOperationContext context;
    context.FSysfs = &FManager->access().sysfs();
    context.FDevPath = FSysfsPath;
    context.FTransport = &FManager->access().driveCommands();
    context.FVendor = FHardwareVendor;
    context.FModel = FHardwareModel;
    context.FRevision = FHardwareRevision;
    context.FSerial = FHardwareSerial;
    return context;
}

// Tries the cache, then HDIO on kernel ATA disks, then an ATA command through the manager. data
// must have room for 512 bytes, as the copies do not check it. On failure data is untouched and
// word 2 of the cache is 0, so the next call asks the drive again.
ErrorCodes::EResult PhysicalDeviceImpl::getIdentifyData(std::span<uint8_t> data)
{
    // Bytes 4 and 5 are word 2. An answer with 0 there still goes to the caller that fetched it
    // but is not reused.
    if ((FIdentifyData[4] | FIdentifyData[5]) != 0) {
        std::copy(FIdentifyData.begin(), FIdentifyData.end(), data.begin());
        return ErrorCodes::resOK;
    }
    DevOp::DeviceOperationManager manager(FUniquePath, operationContext());
    if (manager.getPersistentResult() != ErrorCodes::resOK)
        return manager.getPersistentResult();
    Platform::DriveCommandTransport& transport = FManager->access().driveCommands();
    // SMART and IDENTIFY over HDIO exist only on disks of the kernel's ATA layer.
    const bool kernelATA = DevOp::isKernelATAPath(FSysfsPath);
    if (kernelATA) {
        KX_LOG_THIS(Log::llDebug) << FUniquePath << " HDIO_DRIVE_CMD SMART ENABLE";
        const ErrorCodes::EResult enabled = DevOp::hdioEnableSMART(transport, manager.getHandle());
        // Enabling SMART is a side step: a failure is logged and the identification goes on.
        if (enabled == ErrorCodes::resOK) {
            KX_LOG_THIS(Log::llDebug) << FUniquePath << " HDIO_DRIVE_CMD SMART ENABLE OK";
        } else {
            KX_LOG_THIS(failureLevel(enabled, Log::llError)) << FUniquePath << " HDIO_DRIVE_CMD SMART ENABLE: "
                                                             << int(enabled) << " ("
                                                             << ErrorCodes::resultName(enabled) << ")";
        }
    }
    KX_LOG_THIS(Log::llDebug) << "Attempting SMART IDENTIFY on " << FUniquePath;
    // Disks outside the kernel's ATA layer get resNotSupported without a call, which sends them to
    // the command below.
    const ErrorCodes::EResult smart = kernelATA ? DevOp::hdioIdentify(transport, manager.getHandle(), FIdentifyData)
                                                : ErrorCodes::resNotSupported;
    if (smart == ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llDebug) << "SMART IDENTIFY on " << FUniquePath << " succeeded, DeviceType is "
                                  << FDeviceType;
        std::copy(FIdentifyData.begin(), FIdentifyData.end(), data.begin());
        return ErrorCodes::resOK;
    }
    // A failed HDIO call may have left bytes behind; nonzero ones in word 2 would pass for a
    // cached answer on the next call.
    FIdentifyData.fill(0);
    KX_LOG_THIS(Log::llDebug) << "SMART IDENTIFY on " << FUniquePath << " failed: " << int(smart);
    DevOp::ATACommandIdentifyDevice command;
    const ErrorCodes::EResult result = manager.performOperation(command);
    if (result != ErrorCodes::resOK) {
        KX_LOG_THIS(failureLevel(result, Log::llWarning)) << "Could not send IDENTIFY to " << FUniquePath << ": "
                                                          << int(result);
        return result;
    }
    // The operation can succeed as a transfer while the drive reports an ATA error. The buffer is
    // then not copied and the cache stays zero.
    if (command.hasError()) {
        KX_LOG_THIS(Log::llWarning) << "ATA error retrieving IDENTIFY data from " << FUniquePath << ": error "
                                    << int(command.FReturned[DevOp::ATACommand::retError]) << " status "
                                    << int(command.getReturnedStatus());
        return ErrorCodes::resInvalidRequestType;
    }
    std::copy_n(command.getBuffer(), FIdentifyData.size(), FIdentifyData.begin());
    std::copy(FIdentifyData.begin(), FIdentifyData.end(), data.begin());
    return ErrorCodes::resOK;
}

ErrorCodes::EResult PhysicalDeviceImpl::getNVMEIdentifyData(std::span<uint8_t> data)
{
    // The vector starts empty, so the size test must come before the two vendor id bytes are
    // indexed.
    if (FNVMEIdentifyData.size() == DevOp::kNVMEIdentifyBytes && (FNVMEIdentifyData[0] | FNVMEIdentifyData[1]) != 0) {
        std::copy(FNVMEIdentifyData.begin(), FNVMEIdentifyData.end(), data.begin());
        return ErrorCodes::resOK;
    }
    DevOp::DeviceOperationManager manager(FUniquePath, operationContext());
    if (manager.getPersistentResult() != ErrorCodes::resOK)
        return manager.getPersistentResult();
    // The admin command exists on NVMe nodes only.
    ErrorCodes::EResult result = ErrorCodes::resNotSupported;
    std::vector<uint8_t> answer(DevOp::kNVMEIdentifyBytes);
    // Other device types keep resNotSupported and leave through the error return below.
    if (manager.getDeviceType() == DevOp::dtNVMEStorage)
        result = DevOp::nvmeIdentifyController(FManager->access().driveCommands(), manager.getHandle(), answer);
    if (result != ErrorCodes::resOK) {
        KX_LOG_THIS(failureLevel(result, Log::llError)) << FUniquePath << " IDENTIFY: " << int(result) << " ("
                                                        << ErrorCodes::resultName(result) << ")";
        return result;
    }
    // The cache is replaced after a success alone, so a failed attempt cannot leave a partial
    // answer in it.
    FNVMEIdentifyData = std::move(answer);
    std::copy(FNVMEIdentifyData.begin(), FNVMEIdentifyData.end(), data.begin());
    return ErrorCodes::resOK;
}

// True when this disk is among the devices found below path, so a volume spread over several disks
// is contained in each of them. A null or empty path, or an object without a sysfs path, matches
// nothing.
bool PhysicalDeviceImpl::containsPath(const char* path) const
{
    if (!path || !*path || FSysfsPath.empty())
        return false;
    // The walk goes from a partition to its disk, and through mapper, RAID and loop devices.
    return devicesBelowPath(FManager->access(), path).count(FSysfsPath) != 0;
}

uint32_t PhysicalDeviceImpl::getLogicalDeviceCount() const
{
    return static_cast<uint32_t>(FLogicalDevices.size());
}

// The pointer refers to the string held in FLogicalDevices, so it must not be used after this
// object is gone. An index at or past the count gives a null pointer.
const char* PhysicalDeviceImpl::getLogicalDeviceId(uint32_t index) const
{
    return index < FLogicalDevices.size() ? FLogicalDevices[index].c_str() : nullptr;
}

void PhysicalDeviceImpl::describe(Log::ObjectDescriber& describer) const
{
    PhysicalDevice::describe(describer);
    describer.field("FLogicalDevices", FLogicalDevices);
}

}  // namespace Devices::Linux
