#pragma once
// Names of the ATA standard a drive claims in its IDENTIFY DEVICE data: the major version
// word (80) and the minor version word (81).

#include <cstdint>

namespace DevOp
{

const char* ATAMajorVersionName(uint16_t majorVersion);
/// Logs (debug) the words that have no name.
const char* ATAMinorVersionName(uint16_t minorVersion);

}  // namespace DevOp
