/*
 * Turns the major and minor version words of ATA identify data into readable names. The major word
 * is a bit mask, searched from the newest known bit down, while the minor word is a code looked up
 * in a table. The returned pointers refer to string literals, so callers must not free them.
 */
#include "DevOp/ATAVersionNames.h"

#include "Log/Log.h"

#include <cstdio>

namespace DevOp
{

const char* ATAMajorVersionName(uint16_t majorVersion)
{
    // The newest standard named first; bits above 8 are newer than any name here.
    static constexpr const char* kNames[] = {"Obsolete",    "ATA/ATAPI-4", "ATA/ATAPI-5",
                                             "ATA/ATAPI-6", "ATA/ATAPI-7", "ATA8-ACS"};
    // A drive sets a bit for each standard it supports, so the highest one wins. 0x0078 has bits 3
    // to 6 set; bit 6 is met first and kNames[3] gives "ATA/ATAPI-6".
    for (int bit = 8; bit >= 3; --bit) {
        if ((majorVersion & (1u << bit)) != 0)
            return kNames[bit - 3];
    }
    return "Unknown";
}

const char* ATAMinorVersionName(uint16_t minorVersion)
{
    // The codes do not follow the order of the standards or their drafts, so compare them for
    // equality and not by size.
    switch (minorVersion) {
    case 0x0000:
    case 0xFFFF: return "Minor version is not reported";
    case 0x000D: return "ATA/ATAPI-4 X3T13 1153D version 6";
    case 0x000E: return "ATA/ATAPI-4 T13 1153D version 13";
    case 0x000F: return "ATA/ATAPI-4 X3T13 1153D version 7";
    case 0x0010: return "ATA/ATAPI-4 T13 1153D version 18";
    case 0x0011: return "ATA/ATAPI-4 T13 1153D version 15";
    case 0x0012: return "ATA/ATAPI-4 published, ANSI INCITS 317-1998";
    case 0x0013: return "ATA/ATAPI-5 T13 1321D version 3";
    case 0x0014: return "ATA/ATAPI-4 T13 1153D version 14";
    case 0x0015: return "ATA/ATAPI-5 T13 1321D version 1";
    case 0x0016: return "ATA/ATAPI-5 published, ANSI INCITS 340-2000";
    case 0x0017: return "ATA/ATAPI-4 T13 1153D version 17";
    case 0x0018: return "ATA/ATAPI-6 T13 1410D version 0";
    case 0x0019: return "ATA/ATAPI-6 T13 1410D version 3a";
    case 0x001A: return "ATA/ATAPI-7 T13 1532D version 1";
    case 0x001B: return "ATA/ATAPI-6 T13 1410D version 2";
    case 0x001C: return "ATA/ATAPI-6 T13 1410D version 1";
    case 0x001D: return "ATA/ATAPI-7 published ANSI INCITS 397-2005";
    case 0x001E: return "ATA/ATAPI-7 T13 1532D version 0";
    case 0x0021: return "ATA/ATAPI-7 T13 1532D version 4a";
    case 0x0022: return "ATA/ATAPI-6 published ANSI INCITS 361-2002";
    case 0x0027: return "ATA8-ACS version 3c";
    case 0x0028: return "ATA8-ACS version 6";
    case 0x0029: return "ATA8-ACS version 4";
    case 0x0031: return "ACS-2 revision 2";
    case 0x0033: return "ATA8-ACS version 3e";
    case 0x0039: return "ATA8-ACS version 4c";
    case 0x0042: return "ATA8-ACS version 3f";
    case 0x0052: return "ATA8-ACS version 3b";
    case 0x0107: return "ATA8-ACS version 2d";
    case 0x0110: return "ACS-2 revision 3";
    default: break;
    }
    // Zero has already returned above, so this covers 0x0001 to 0x000C.
    if (minorVersion <= 0x000C)
        return "Obsolete";
    // Four hex digits and the terminator need five bytes, and a 16-bit value cannot produce more
    // digits.
    char word[8];
    std::snprintf(word, sizeof word, "%04x", minorVersion);
    KX_LOG_GLOBAL(Log::llDebug) << "No minor version name data for 0x" << word;
    return "Reserved";
}

}  // namespace DevOp
