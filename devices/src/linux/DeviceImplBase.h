#pragma once
// What every device object of this machine keeps alike: its manager, its names, its access
// flags and its geometry, answered through the accessors of the device interface. The
// concrete devices fill the fields as they learn them.

#include "linux/DeviceManagerImpl.h"

#include <cstdint>
#include <string>

namespace Devices::Linux
{

template <class Interface>
class DeviceImplBase : public Interface
{
public:
    DeviceManager* getManager() const override { return FManager; }
    const char* getIdentifier() const override { return FIdentifier.c_str(); }
    const char* getUniquePath() const override { return FUniquePath.c_str(); }
    const char* getPropertyIdentifier() const override { return FPropertyIdentifier.c_str(); }
    bool hasReadAccess() const override { return FReadAccess; }
    bool hasWriteAccess() const override { return FWriteAccess; }
    bool isReadOnly() const override { return FReadOnly; }
    bool isReady() const override { return FReady; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }

protected:
    explicit DeviceImplBase(DeviceManagerImpl* manager) : FManager(manager) {}

    DeviceManagerImpl* FManager;
    std::string FIdentifier;
    std::string FUniquePath;
    std::string FPropertyIdentifier;
    bool FReadOnly = true;
    bool FReady = false;
    bool FReadAccess = false;
    bool FWriteAccess = false;
    uint32_t FBlockSize = 0;
    uint32_t FOptimalBlockCount = 0;
    uint64_t FBlockCount = 0;
};

}  // namespace Devices::Linux
