#pragma once
// Single drive commands to a disk: the facade opens the disk through the platform's
// implementation (which finds out through which route the disk accepts commands) and runs
// command objects between their prepare and completion steps. A facade whose open failed keeps
// that failure and answers it from every call without touching the device.

#include "DevOp/Operation.h"
#include "ErrorCodes/EResult.h"
#include "Log/ObjectDescriber.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Platform
{
class DriveCommandTransport;
class SysfsTree;
}  // namespace Platform

namespace DevOp
{

enum EDeviceType : uint32_t
{
    dtUnknown = 0,
    dtVolume = 1,
    dtATA = 2,
    dtSCSI = 3,
    dtATAOverSCSI = 4,
    dtNVMEStorage = 5,
    dtAsmediaNVME = 6,
    dtNVMEOverSCSI = 7,
};

enum EAccessMethod : uint32_t
{
    amNone = 0,  ///< as a preset: run the probe
    amATADirect = 1,
    amATAIndirect = 2,
    amSCSI = 3,
    amATAOverSCSI = 4,
    amNVMEStorageQuery = 5,
    amNVMEOverSCSI = 6,
    amAsmediaNVMEOverSCSI = 7,
    amSMART = 10,  ///< also what a probe that found nothing leaves
};

/// Where the manager reads what it needs of the system and sends its commands. Every member may
/// stay empty: the running system's sysfs, the device number of the opened node and the
/// kernel's transport are used then. Pointers are not owned and must outlive the manager.
struct DeviceOperationContext
{
    const Platform::SysfsTree* FSysfs = nullptr;
    /// The sysfs device path of the node ("/devices/.../block/sda").
    std::string FDevPath;
    Platform::DriveCommandTransport* FTransport = nullptr;
    /// The disk's own texts as udev gives them, used to tell the two drives behind a bridge
    /// apart.
    std::string FVendor;
    std::string FModel;
    std::string FRevision;
    std::string FSerial;
};

class DeviceOperationManagerImpl
{
public:
    virtual ~DeviceOperationManagerImpl() = default;

    [[nodiscard]] virtual ErrorCodes::EResult open(const std::string& path, bool wantExclusive) = 0;
    /// Adopts a descriptor the caller keeps owning.
    [[nodiscard]] virtual ErrorCodes::EResult setHandle(const std::string& path, int handle, bool isExclusive,
                                                        bool write, bool read, bool query) = 0;
    [[nodiscard]] virtual ErrorCodes::EResult perform(Operation& operation) = 0;
    virtual int getHandle() const = 0;
    virtual bool isSMARTOnly() const = 0;
    virtual const char* getPath() const = 0;

    bool FExclusive = false;
    bool FWriteAccess = false;
    bool FReadAccess = false;
    bool FQueryAccess = false;
    EDeviceType FDeviceType = dtUnknown;
    EAccessMethod FAccessMethod = amNone;
    EAccessMethod FPresetAccessMethod = amNone;
};

class DeviceOperationManager
{
public:
    explicit DeviceOperationManager(const std::string& path, const DeviceOperationContext& context = {});
    DeviceOperationManager(const std::string& path, bool wantExclusive, EAccessMethod preset,
                           const DeviceOperationContext& context = {});
    DeviceOperationManager(const std::string& path, int handle, bool isExclusive, bool write, bool read, bool query,
                           const DeviceOperationContext& context = {});
    DeviceOperationManager(const std::string& path, int handle, bool isExclusive, bool write, bool read, bool query,
                           EAccessMethod preset, const DeviceOperationContext& context = {});
    ~DeviceOperationManager();
    DeviceOperationManager(const DeviceOperationManager&) = delete;
    DeviceOperationManager& operator=(const DeviceOperationManager&) = delete;

    /// prepare, the implementation's execution, then executionCompleted (resOK) or
    /// executionFailed. The persistent result when the open failed, without any hook.
    [[nodiscard]] ErrorCodes::EResult performOperation(Operation& operation);

    /// resOK when the device opened.
    ErrorCodes::EResult getPersistentResult() const { return FPersistentResult; }
    /// -1 without an implementation.
    int getHandle() const;
    bool isSMARTOnly() const;
    /// Null without an implementation.
    const char* getPath() const;
    EAccessMethod getAccessMethod() const;
    EDeviceType getDeviceType() const;
    bool isExclusive() const;
    bool hasWriteAccess() const;
    bool hasReadAccess() const;
    bool hasQueryAccess() const;

    void describe(Log::ObjectDescriber& describer) const;

private:
    void keepFailure(ErrorCodes::EResult result);

    std::unique_ptr<DeviceOperationManagerImpl> FImpl;
    ErrorCodes::EResult FPersistentResult = ErrorCodes::resOK;
};

/// The implementation of this platform.
std::unique_ptr<DeviceOperationManagerImpl> makeDeviceOperationManagerImpl(const DeviceOperationContext& context);

}  // namespace DevOp
