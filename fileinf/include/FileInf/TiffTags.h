#pragma once
// The TIFF vocabulary: element size and name of each field type, and the names of the tags of
// the main, Exif, GPS and interoperability IFDs. Pure functions over constant data, callable
// from any thread. The names serve descriptions and diagnostics only.

#include <cstdint>

namespace FileInf
{

/// Bytes per element of a field type (1 to 13); 1 for any other type.
uint32_t tiffFieldTypeSize(uint16_t fieldType);

/// "BYTE", "ASCII", ..., "IFD"; "<UNKNOWN>" for any other type.
const char* tiffFieldTypeName(uint16_t fieldType);

/// The tag's name. The id of the tag the IFD hangs under selects the table: 34665 Exif
/// ("EXIF/..."), 34853 GPS ("GPS/..."), 40965 interoperability ("INTEROP/..."), anything else
/// (top-level IFDs, SubIFDs, maker notes; 0 when there is no parent) the main table. A tag the
/// table does not know is "<EXIF/UNKNOWN>", "<GPS/UNKNOWN>", "<INTEROP/UNKNOWN>" or "<UNKNOWN>".
const char* tiffTagName(uint16_t parentTagId, uint16_t tagId);

}  // namespace FileInf
