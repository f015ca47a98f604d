#pragma once
// The Windows error-code table. Disk images and logs from other machines carry Windows codes,
// and the table is part of the result vocabulary; on this platform system calls report errno,
// which Platform/Errno.h maps.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace Utils
{

/// Maps a Windows error code to a result: the codes of the table map as listed, every other
/// code to resUnhandledOSError. Code 0 is resInternalError: a failure without a code.
ErrorCodes::EResult resultFromWin32Error(uint32_t code);

}  // namespace Utils
