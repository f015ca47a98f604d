#pragma once
// errno values as result codes and as one-line texts for log lines. Every wrapper of a
// system call in the platform layer reports failures through these.

#include "ErrorCodes/EResult.h"

#include <string>

namespace Platform
{

/// Maps an errno value to a result code. 0 is resInternalError (a failure without a code);
/// values without an entry give resUnhandledOSError.
ErrorCodes::EResult resultFromErrno(int error);

/// The system's message for an errno value, on one line; empty when the system has none.
std::string errnoText(int error);

}  // namespace Platform
