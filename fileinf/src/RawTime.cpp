/*
 * Formats a count of seconds as a UTC date text by way of Utils::Time.
 */
#include "RawTime.h"

#include "Utils/Time.h"

#include <cstdio>

namespace FileInf
{

std::string formatRawTimeStamp(uint64_t seconds)
{
    const Utils::DateTimeFields fields = Utils::Time::fromUnixTimeUS(seconds * 1000000).toUTC();
    char text[64];
    // fields.month counts from 0, so January prints as 01.
    std::snprintf(text, sizeof text, "%04i:%02i:%02i %02i:%02i:%02i", fields.year, fields.month + 1,
                  fields.day, fields.hour, fields.minute, fields.second);
    return text;
}

}  // namespace FileInf
