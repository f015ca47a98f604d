#pragma once
// The shared result codes: the int result of every operation that can fail. The numbers are
// fixed because they are passed between subsystems and written into logs as numbers.

#include <cstdint>

namespace ErrorCodes
{

enum EResult : int32_t
{
    resOK = 0,
    resNotImplemented = 1,
    resInternalError = 2,
    resCancelled = 3,
    resUnhandledOSError = 4,
    resAccessDenied = 5,
    resConnectionLost = 6,
    resProtocolError = 7,
    resTimeout = 8,
    resNotFound = 9,
    resOutOfBounds = 10,
    resIncompleteIO = 11,
    resIOError = 12,
    resSeekError = 13,
    resReadOnly = 14,
    resNotReady = 15,
    resUnalignedIO = 16,
    resInvalidParameter = 17,
    resBusy = 18,
    resInvalidConfiguration = 19,
    resDataViewError = 20,
    resActive = 21,
    resInactive = 22,
    resInvalidRequestType = 23,
    resUnsupportedLayout = 24,
    resNotMounted = 25,
    resLayoutValidationFailed = 26,
    resNotFormatted = 27,
    resCorruptedFileSystem = 28,
    resOutOfSpace = 29,
    resDirectoryNotFound = 30,
    resSharingViolation = 31,
    resLockFailed = 32,
    resNotSupported = 33,
    resEndOfFile = 34,
    resAlreadyExists = 35,
    resNotEmpty = 36,
    resNameTooLong = 37,
    resUnsupportedDevice = 38,
};

/// The highest defined result value.
constexpr int32_t resLastResult = resUnsupportedDevice;

/// The enumerator name of a result ("resOutOfSpace"), or "<Unknown>" outside 0..38.
/// The text is static.
const char* resultName(EResult result);

}  // namespace ErrorCodes
