#pragma once
// Whole-file reads of the small text files the kernel publishes (sysfs attributes, the mount
// table, the udev database), with a size bound so that a strange file cannot exhaust memory.

#include "ErrorCodes/EResult.h"

#include <cstddef>
#include <string>

namespace Platform
{

/// Reads up to maxBytes of the file into content (a longer file is cut there). The read keeps
/// going on short reads, as pseudo-files deliver their content in pieces.
[[nodiscard]] ErrorCodes::EResult readSmallFile(const std::string& path, size_t maxBytes,
                                                std::string& content);

}  // namespace Platform
