#pragma once
// Every property of a device, by name, as text variables for translated texts: a text can
// refer to a device's "VolumeLabel" or "BusType".

namespace Translation
{
class VariableSet;
}

namespace Devices
{

class Device;

/// Writes the common properties of any device, then those of a disk or a volume. Numbers are
/// decimal, flags "true" or "false", enumerations their value names ("dcPhysical", "btUSB",
/// "pdtRemovableDisk"); hardware texts are trimmed of spaces, tabs and NULs. A name already in
/// the set keeps its value.
void fillPropertyMap(const Device& device, Translation::VariableSet& variables);

}  // namespace Devices
