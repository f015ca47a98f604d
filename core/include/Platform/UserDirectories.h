#pragma once
// The user's well-known folders as the desktop names them: the XDG user directories of the
// user the program works for ("user-dirs.dirs" in the user's configuration folder).

#include <string>

namespace Platform
{

/// The folder that user-dirs.dirs (in $XDG_CONFIG_HOME when it is an absolute path, else in the
/// home folder's ".config") gives for the name ("DOCUMENTS" reads XDG_DOCUMENTS_DIR), with
/// "$HOME" replaced by the home folder. Empty when the file or the entry is missing, when the
/// entry is neither absolute nor below "$HOME", and when it names the home folder itself (the
/// desktop's way of switching a folder off).
[[nodiscard]] std::string xdgUserDirectory(const std::string& name);

/// The documents folder, created (for the delegated user) when it is named but missing; empty
/// when there is none or it cannot be created.
[[nodiscard]] std::string documentsDirectory();

}  // namespace Platform
