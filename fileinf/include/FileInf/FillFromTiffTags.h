#pragma once
// Copies camera and picture attributes from a parsed TIFF tree (a TIFF or camera-raw file, the
// Exif block of a JPEG or of a raw container) into a file-information record: make and model,
// the largest image's size, f-number, exposure time, ISO speed and the date.

namespace FileInf
{

class FileInformation;
class TiffIFD;
class TiffNode;
class TiffParser;

/// Visits node depth first and fills the record from every IFD met: IFD 0 first, then what
/// its pointer tags lead to (Exif IFD, maker notes, GPS), then IFD 1, and so on. Make and
/// model of a top-level IFD override earlier ones; the largest image wins; exposure values
/// and dates are taken from the first main IFD (top-level or Exif) that has them. parser is
/// the one that owns the tree; values are read through it and unreadable ones are skipped.
void fillFromTiffTags(const TiffNode& node, TiffParser& parser, FileInformation& information);

/// The part of fillFromTiffTags for one IFD, with its own tags only.
void fillFromTiffIFD(const TiffIFD& ifd, TiffParser& parser, FileInformation& information);

}  // namespace FileInf
