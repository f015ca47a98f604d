#pragma once
// Whole-file identification: offers a complete file to the registered file-type handlers in a
// fixed order and answers a new FileInformation filled by the first handler that confirms it.
//
// The registry is filled by static initialisation before main() and read-only afterwards, so
// identifications may run on any thread at once; the view of one call must not be used by
// another thread during the call. Nothing is logged.

#include "FileInf/FileInformation.h"
#include "FileInf/FileTypeHandlerEntry.h"
#include "Utils/DataView.h"
#include "Utils/RandomAccessStream.h"

#include <cstdint>
#include <memory>
#include <span>

namespace FileInf
{

using FileTypeHandlerList = std::span<const FileTypeHandlerEntry* const>;

/// Empties the registry and appends every handler entry in trial order. Runs once during static
/// initialisation; calling it again while identifications run is not allowed.
void registerFileTypeHandlers();

/// The registry in trial order.
FileTypeHandlerList fileTypeHandlers();

/// Identifies the file seen through view (the whole file, size bytes) with the registered
/// handlers. Never null; FileSize is not set. Only std::bad_alloc leaves it.
std::unique_ptr<FileInformation> identifyFileType(Utils::DataView& view, uint64_t size);

/// The same with a handler list of the caller's (tests run their own handlers through it).
///
/// The first 16 bytes of the file are read once; a file shorter than that, or whose first bytes
/// cannot be read, is Unknown. Each entry whose signatures admit the header creates its
/// handler over a cleared record; the first handler whose analyze() returns true wins and no
/// later entry is tried. A handler that refuses, or throws anything at all from analyze(),
/// leaves nothing behind: the record is cleared and the next entry is tried. When none
/// confirms, the record is Unknown.
std::unique_ptr<FileInformation> identifyFileType(Utils::DataView& view, uint64_t size,
                                                  FileTypeHandlerList handlers);

/// identifyFileType, then FileSize := size, whatever a handler found.
std::unique_ptr<FileInformation> getFileInformation(Utils::DataView& view, uint64_t size);

/// Identifies an open file or any other stream through a Utils::RandomAccessStreamDataView
/// over it; FileSize is the stream's size. A stream that cannot tell its size gives an Unknown
/// record without FileSize.
std::unique_ptr<FileInformation> getFileInformation(Utils::RandomAccessStream& stream);

/// Identifies a block of memory that the caller keeps alive for the call; FileSize is length.
std::unique_ptr<FileInformation> getFileInformation(const void* data, uint64_t length);

}  // namespace FileInf
