/*
 * Checks how error values become an EResult and how results and errno values become text. Windows
 * codes and errno values each have their own mapping, and input without an entry gets a fixed
 * fallback: resUnhandledOSError, the name "<Unknown>" or an empty text.
 */
#include "ErrorCodes/EResult.h"
#include "Platform/Errno.h"
#include "Utils/Win32Error.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace ErrorCodes;

TEST(ResultCodes, NamesFollowTheTable)
{
    EXPECT_STREQ(resultName(resOK), "resOK");
    EXPECT_STREQ(resultName(resOutOfBounds), "resOutOfBounds");
    EXPECT_STREQ(resultName(resOutOfSpace), "resOutOfSpace");
    EXPECT_STREQ(resultName(resUnsupportedDevice), "resUnsupportedDevice");
    // The loop below wants a name for every value up to resLastResult, so 39 has to lie above it.
    // A new result that reaches 39 needs another value here.
    EXPECT_STREQ(resultName(static_cast<EResult>(39)), "<Unknown>");
    EXPECT_STREQ(resultName(static_cast<EResult>(-1)), "<Unknown>");
    for (int value = 0; value <= resLastResult; ++value)
        EXPECT_STRNE(resultName(static_cast<EResult>(value)), "<Unknown>") << value;
}

TEST(ResultCodes, WindowsCodesMapByTheTable)
{
    // Code 0 means success on Windows, so being asked to map it as an error gives
    // resInternalError. Codes 4, 6 and 1167 stand for those without an entry.
    const struct { uint32_t code; EResult result; } cases[] = {
        {0, resInternalError},      {1, resInvalidRequestType}, {2, resNotFound},
        {3, resDirectoryNotFound},  {5, resAccessDenied},       {21, resNotReady},
        {32, resSharingViolation},  {50, resInvalidRequestType}, {55, resNotReady},
        {87, resInvalidParameter},  {112, resOutOfSpace},       {326, resNotSupported},
        {1117, resIOError},         {4, resUnhandledOSError},   {6, resUnhandledOSError},
        {1167, resUnhandledOSError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::resultFromWin32Error(c.code), c.result) << c.code;
}

TEST(ResultCodes, ErrnoMapsToResults)
{
    // Several errors share one result, such as EACCES, EPERM, EBADF and EISDIR, so the errno value
    // cannot be recovered from it.
    const struct { int error; EResult result; } cases[] = {
        {ENOENT, resNotFound},         {EACCES, resAccessDenied},    {EPERM, resAccessDenied},
        {EBADF, resAccessDenied},      {ENOSPC, resOutOfSpace},      {EBUSY, resBusy},
        {EINVAL, resInvalidParameter}, {EIO, resIOError},            {ENOTDIR, resDirectoryNotFound},
        {ENOTSUP, resNotSupported},    {EEXIST, resAlreadyExists},   {ENOTEMPTY, resNotEmpty},
        {ENAMETOOLONG, resNameTooLong}, {ENOTTY, resInvalidRequestType},
        {ENOMEDIUM, resNotReady},      {EROFS, resReadOnly},         {0, resInternalError},
        {EXDEV, resUnhandledOSError},  {EISDIR, resAccessDenied},    {EDQUOT, resOutOfSpace},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::resultFromErrno(c.error), c.result) << c.error;
}

TEST(ResultCodes, ErrnoTextIsOneLine)
{
    EXPECT_EQ(Platform::errnoText(ENOENT), "No such file or directory");
    // The C library would usually word an unknown number as "Unknown error"; here the text must be
    // empty instead.
    EXPECT_EQ(Platform::errnoText(99999), "");
}
