/*
 * Translates a Win32 error number into the program's own result code through a fixed switch.
 * Several numbers share a result, such as 1 and 50 or 21 and 55, so the original number cannot be
 * recovered from it.
 */
#include "Utils/Win32Error.h"

namespace Utils
{

ErrorCodes::EResult resultFromWin32Error(uint32_t code)
{
    using namespace ErrorCodes;
    switch (code) {
    case 0: return resInternalError;           // ERROR_SUCCESS after a failed call
    case 1: return resInvalidRequestType;      // ERROR_INVALID_FUNCTION
    case 2: return resNotFound;                // ERROR_FILE_NOT_FOUND
    case 3: return resDirectoryNotFound;       // ERROR_PATH_NOT_FOUND
    case 5: return resAccessDenied;            // ERROR_ACCESS_DENIED
    case 21: return resNotReady;               // ERROR_NOT_READY
    case 32: return resSharingViolation;       // ERROR_SHARING_VIOLATION
    case 50: return resInvalidRequestType;     // ERROR_NOT_SUPPORTED
    case 55: return resNotReady;               // ERROR_DEV_NOT_EXIST
    case 87: return resInvalidParameter;       // ERROR_INVALID_PARAMETER
    case 112: return resOutOfSpace;            // ERROR_DISK_FULL
    case 326: return resNotSupported;          // ERROR_FILE_LEVEL_TRIM_NOT_SUPPORTED
    case 1117: return resIOError;              // ERROR_IO_DEVICE
    // Numbers without a case of their own end here, so a caller that needs the exact one has to
    // keep it.
    default: return resUnhandledOSError;
    }
}

}  // namespace Utils
