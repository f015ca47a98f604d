#pragma once
// Dates of camera-raw containers: seconds since 1970 in UTC, shown as Exif shows dates.

#include <cstdint>
#include <string>

namespace FileInf
{

/// "YYYY:MM:DD hh:mm:ss" of seconds since 1970-01-01 00:00:00 UTC.
std::string formatRawTimeStamp(uint64_t seconds);

}  // namespace FileInf
