#include "Devices/DeviceTypes.h"

#include "Log/ObjectDescriber.h"

#include <ostream>
#include <string>

namespace Devices
{
namespace
{

template <size_t N>
const char* nameIn(const char* const (&names)[N], int32_t value)
{
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : nullptr;
}

constexpr const char* kDeviceClassNames[] = {"dcUnknown", "dcPhysical", "dcLogical", "dcVirtual"};
constexpr const char* kBusTypeNames[] = {"btUnknown", "btATAPI",   "btUSB",    "btFireWire",
                                         "btSCSI",    "btSATA",    "btNVME",   "btOFANVME",
                                         "btFloppy",  "btLoopback", "btOther"};
constexpr const char* kLogicalTypeNames[] = {"ldtUnknown", "ldtFixedDisk", "ldtRemovableDisk",
                                             "ldtCDDVD",   "ldtFloppy",    "ldtOther"};
constexpr const char* kPhysicalTypeNames[] = {"pdtUnknown", "pdtFixedDisk", "pdtRemovableDisk",
                                              "pdtCDDVD",   "pdtFloppy",    "pdtOther"};

std::ostream& writeName(std::ostream& out, const char* name)
{
    if (name)
        out << name;
    return out;
}

void describeName(Log::ObjectDescriber& describer, const char* name, const char* enumeration,
                  int32_t value)
{
    if (name)
        describer.value(name);
    else
        describer.value(std::string("(") + enumeration + ")" + std::to_string(value));
}

}  // namespace

const char* enumName(EDeviceClass value) { return nameIn(kDeviceClassNames, value); }
const char* enumName(EBusType value) { return nameIn(kBusTypeNames, value); }
const char* enumName(ELogicalDeviceType value) { return nameIn(kLogicalTypeNames, value); }
const char* enumName(EPhysicalDeviceType value) { return nameIn(kPhysicalTypeNames, value); }

std::ostream& operator<<(std::ostream& out, EDeviceClass value) { return writeName(out, enumName(value)); }
std::ostream& operator<<(std::ostream& out, EBusType value) { return writeName(out, enumName(value)); }
std::ostream& operator<<(std::ostream& out, ELogicalDeviceType value) { return writeName(out, enumName(value)); }
std::ostream& operator<<(std::ostream& out, EPhysicalDeviceType value) { return writeName(out, enumName(value)); }

void describe(EDeviceClass value, Log::ObjectDescriber& describer)
{
    describeName(describer, enumName(value), "EDeviceClass", value);
}

void describe(EBusType value, Log::ObjectDescriber& describer)
{
    describeName(describer, enumName(value), "EBusType", value);
}

void describe(ELogicalDeviceType value, Log::ObjectDescriber& describer)
{
    describeName(describer, enumName(value), "ELogicalDeviceType", value);
}

void describe(EPhysicalDeviceType value, Log::ObjectDescriber& describer)
{
    describeName(describer, enumName(value), "EPhysicalDeviceType", value);
}

}  // namespace Devices
