#pragma once
// The rules by which the media handlers copy a parser's findings into a file's record. A parser
// leaves a field at 0 (or empty) for "not found", so most values are copied only when set, and
// a few have a threshold of their own. The handlers share these so that every format shows the
// same attributes for the same findings:
//   copyWhenSet(record, &FileInformation::setAudioChannels, parser.FChannels);
//   copyResolution(record, parser.FWidth, parser.FHeight);
//   copyDuration(record, parser.FDuration);
//   copyTimeStampLocal(record, parser.FCreationTime);

#include "FileInf/FileInformation.h"
#include "Utils/Time.h"

#include <type_traits>

namespace FileInf
{

class ArchiveParser;

/// Writes value through the setter when it is not 0 (not empty for a text).
template <typename T>
void copyWhenSet(FileInformation& record, void (FileInformation::*setter)(T),
                 const std::type_identity_t<T>& value)
{
    if (value != T{})
        (record.*setter)(value);
}

/// Width and Height, only when both are not 0: one without the other says nothing.
void copyResolution(FileInformation& record, uint32_t width, uint32_t height);

/// Duration in seconds, only when above 0.1 s (compared in float, so a stored 0.1 is not
/// above it): shorter values are a header's placeholder rather than a length.
void copyDuration(FileInformation& record, float seconds);

/// TimeStamp as "YYYY/MM/DD hh:mm:ss" in the machine's local zone, only when the time is at
/// least one second after 1970 (smaller values stand for an unset clock).
void copyTimeStampLocal(FileInformation& record, Utils::Time time);

/// As copyTimeStampLocal, in UTC.
void copyTimeStampUTC(FileInformation& record, Utils::Time time);

/// An archive parser's findings: CompressedSize, UncompressedSize, FileCount and
/// DirectoryCount when not 0 (DirectoryCount always with directoryCountAlways), Encrypted
/// always.
void copyArchiveTotals(FileInformation& record, const ArchiveParser& archive, bool directoryCountAlways = false);

}  // namespace FileInf
