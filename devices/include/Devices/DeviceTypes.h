#pragma once
// The enumerations of the device model. Their numbers are fixed: other subsystems compare them
// as numbers, and their names are part of the settings format (device visibility settings and
// device variables match on them).

#include <cstdint>
#include <iosfwd>

namespace Log
{
class ObjectDescriber;
}

namespace Devices
{

enum EDeviceClass : int32_t
{
    dcUnknown = 0,
    dcPhysical = 1,  ///< a disk or drive
    dcLogical = 2,   ///< a volume
    dcVirtual = 3,   ///< a disk image file
};

enum EBusType : int32_t
{
    btUnknown = 0,
    btATAPI = 1,
    btUSB = 2,
    btFireWire = 3,
    btSCSI = 4,
    btSATA = 5,
    btNVME = 6,
    btOFANVME = 7,
    btFloppy = 8,
    btLoopback = 9,
    btOther = 10,
};

enum ELogicalDeviceType : int32_t
{
    ldtUnknown = 0,
    ldtFixedDisk = 1,
    ldtRemovableDisk = 2,
    ldtCDDVD = 3,
    ldtFloppy = 4,
    ldtOther = 5,
};

enum EPhysicalDeviceType : int32_t
{
    pdtUnknown = 0,
    pdtFixedDisk = 1,
    pdtRemovableDisk = 2,
    pdtCDDVD = 3,
    pdtFloppy = 4,
    pdtOther = 5,
};

/// The value's name ("dcPhysical", "btUSB"...), or null for a value outside the table.
const char* enumName(EDeviceClass value);
const char* enumName(EBusType value);
const char* enumName(ELogicalDeviceType value);
const char* enumName(EPhysicalDeviceType value);

/// Write the value's name; a value outside the table writes nothing.
std::ostream& operator<<(std::ostream& out, EDeviceClass value);
std::ostream& operator<<(std::ostream& out, EBusType value);
std::ostream& operator<<(std::ostream& out, ELogicalDeviceType value);
std::ostream& operator<<(std::ostream& out, EPhysicalDeviceType value);

/// In object descriptions: the name, or "(EBusType)" and the number outside the table.
void describe(EDeviceClass value, Log::ObjectDescriber& describer);
void describe(EBusType value, Log::ObjectDescriber& describer);
void describe(ELogicalDeviceType value, Log::ObjectDescriber& describer);
void describe(EPhysicalDeviceType value, Log::ObjectDescriber& describer);

}  // namespace Devices
