/*
 * Turns a result code into the text of its name by a lookup in a table that runs parallel to the
 * enumeration.
 */
#include "ErrorCodes/EResult.h"

namespace ErrorCodes
{
namespace
{
// Indexed by the result value; the order is the enumeration's.
constexpr const char* kResultNames[] = {
    "resOK",
    "resNotImplemented",
    "resInternalError",
    "resCancelled",
    "resUnhandledOSError",
    "resAccessDenied",
    "resConnectionLost",
    "resProtocolError",
    "resTimeout",
    "resNotFound",
    "resOutOfBounds",
    "resIncompleteIO",
    "resIOError",
    "resSeekError",
    "resReadOnly",
    "resNotReady",
    "resUnalignedIO",
    "resInvalidParameter",
    "resBusy",
    "resInvalidConfiguration",
    "resDataViewError",
    "resActive",
    "resInactive",
    "resInvalidRequestType",
    "resUnsupportedLayout",
    "resNotMounted",
    "resLayoutValidationFailed",
    "resNotFormatted",
    "resCorruptedFileSystem",
    "resOutOfSpace",
    "resDirectoryNotFound",
    "resSharingViolation",
    "resLockFailed",
    "resNotSupported",
    "resEndOfFile",
    "resAlreadyExists",
    "resNotEmpty",
    "resNameTooLong",
    "resUnsupportedDevice",
};
// Stops the build when a result is added without a name, or the reverse. Only the count is
// checked: two swapped names would pass, so a new name must stand at the index of its value.
static_assert(sizeof(kResultNames) / sizeof(kResultNames[0]) == resLastResult + 1);
}  // namespace

const char* resultName(EResult result)
{
    const int32_t value = result;
    // An EResult can carry a number outside the enumeration, after a cast for instance; it must
    // not index the table.
    if (value < 0 || value > resLastResult)
        return "<Unknown>";
    return kResultNames[value];
}

}  // namespace ErrorCodes
