#pragma once
// The file-type catalogue: for every file type id its category, identifier name, description
// and default extension, and the way back from an extension to an id.
//
// The catalogue is constant data, complete before main() runs, so every function here may be
// called from any thread at any time. None of them fails or throws.

#include "FileInf/EFileType.h"

#include <cstdint>
#include <string_view>

namespace FileInf
{

/// What kind of content a file type holds. No row of the catalogue uses fcText; the value
/// exists as a name only.
enum EFileCategory : int32_t
{
    fcImage = 0,
    fcVideo = 1,
    fcAudio = 2,
    fcText = 3,
    fcDocument = 4,
    fcArchive = 5,
    fcOther = 6,
};

/// One row of the catalogue. The texts are static literals.
struct FileTypeInfo
{
    EFileCategory FCategory;
    const char* FName;         ///< identifier name without blanks, e.g. "ExifJPEG"
    const char* FDescription;  ///< for people, e.g. "Exif JPEG"; not unique
    const char* FExtension;    ///< default extension, lower case, no point; not unique
};

/// The row of the id. Ids outside 0..264 answer a row named "<Unknown>" (category Other,
/// extension "xxx") instead of reading past the table; callers are expected to pass only ids
/// produced by a handler, a parser or a content-type definition.
const FileTypeInfo& getFileTypeInfo(EFileType type);

/// Identifier name of the id, "<Unknown>" for any value outside 0..264 (265 included).
const char* getFileTypeName(EFileType type);

/// "Image", "Video", "Audio", "Text", "Document", "Archive", "Other"; "<Unknown>" otherwise.
const char* getFileCategoryName(EFileCategory category);

/// The lowest id whose default extension equals the argument, ignoring the case of ASCII
/// letters; 0 (ftUnknown) when none does. The argument is the text after the last point of
/// a file name, without the point.
EFileType findFileTypeByExtension(std::string_view extension);

/// Convenience accessors over getFileTypeInfo.
EFileCategory getFileTypeCategory(EFileType type);
const char* getFileTypeDescription(EFileType type);
const char* getFileTypeExtension(EFileType type);

}  // namespace FileInf
