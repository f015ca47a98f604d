#pragma once
// What the three JPEG recognizers share: the set-up of their JPEG parser and the step over one
// segment of the APPn run behind SOI.

#include "FileInf/JPEGParser.h"
#include "Utils/Saturate.h"

#include <cstdint>

namespace ContentRecognition::JpegSegments
{

/// Marker codes APP0 to APP15.
inline bool isAppN(uint8_t code) { return code >= 0xE0 && code <= 0xEF; }

/// The parser must find SOI first, and a flag that an earlier run may have left is cleared.
inline void prepare(FileInf::JPEGParser& parser)
{
    parser.FOptions |= FileInf::JPEGParser::ExpectSOI;
    parser.FInFollowingImage = false;
}

/// The end of the range a recognizer's parser sees: the most a file of the type may hold, plus
/// one byte, so that a walk never reads a whole device behind a lone JPEG head.
inline uint64_t parseEnd(uint64_t maxAllowedSize) { return Utils::saturatingAdd(maxAllowedSize, 1); }

/// Moves position behind the segment that starts there and whose length field holds length.
/// False when the length cannot be one (it counts its own two bytes) or the segment would
/// end beyond limit: a run of such segments is no JPEG head that a file of the type could have.
inline bool stepOverSegment(uint64_t& position, uint16_t length, uint64_t limit)
{
    if (length < 2)
        return false;
    position = Utils::saturatingAdd(position, uint64_t(length) + 2);
    return position <= limit;
}

}  // namespace ContentRecognition::JpegSegments
