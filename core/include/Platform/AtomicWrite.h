#pragma once
// Replacing a file's content so that a crash or a failed write never leaves it half written.

#include <string>
#include <string_view>

namespace Platform
{

/// Writes the content to a new temporary file beside the target (same folder, so the rename
/// stays on one file system), flushes it to the device, and renames it over the target; then
/// flushes the folder. An existing target keeps its permission bits; a new one gets 0666 less
/// the umask. With forDelegatedUser the file is given to the delegated user (see
/// Platform/DelegatedUser.h) before it takes the target's name. On any failure the temporary
/// file is removed and the target keeps its old bytes. 0 or the errno value of the failed step.
[[nodiscard]] int writeFileAtomically(const std::string& path, std::string_view content,
                                      bool forDelegatedUser);

}  // namespace Platform
