#pragma once
// The record of one found file as the engine reports it.

#include "QM/EFileType.h"

#include <cstdint>
#include <string>

namespace QM
{

/// Filled by the scan path that found the file; QM::RecoverableFile gives read access. The
/// partial mark is set by the writer thread before the file's completion is reported.
struct RecoverableFileImpl
{
    bool FContent = false;                     ///< found by content (else through a file system)
    std::string FName;                         ///< UTF-8; empty when the source gave none
    const char* FFileSystemName = nullptr;     ///< static text; null for a content file
    std::string FPath;                         ///< "Parent/Child/" of a file-system file
    bool FDeleted = false;
    uint64_t FSize = 0;                        ///< as the directory entry or the carver claims
    EFileType FFileType = FileInf::ftUnknown;  ///< 0 for a file-system file
    /// Bytes the engine will copy: the total of the file's extents, never above the view or
    /// the claimed size. What a sink may reserve.
    uint64_t FRecoverableSize = 0;
    /// Some of the file's bytes are missing or unreadable: its extents fall short of its size,
    /// run past the device's end, or touch blocks that could not be read in this scan.
    bool FPartial = false;
    /// Some of the file's bytes (or of the file-system records that place them) could not be
    /// read from the device: it is partial because the media is failing.
    bool FUnreadable = false;
    /// The writer refused bytes: the file was dropped for the target's sake, not the media's
    /// or the user's.
    bool FWriteFailed = false;
};

}  // namespace QM
