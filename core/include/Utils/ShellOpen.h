#pragma once
// Handing a file, folder or web address to the desktop's default application.

#include <string>

namespace Utils
{

/// Opens the file, folder or web address with the desktop's default application
/// (xdg-open, started directly with the text as its one argument, never through a shell),
/// in the given working folder or the caller's when it is empty. Returns at once; true
/// when the opener was started.
bool shellOpen(const std::string& file, const std::string& folder);
bool shellOpenW(const std::wstring& file, const std::wstring& folder);

}  // namespace Utils
