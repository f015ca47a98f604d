#pragma once
// User values kept as one INI-style file per registry-style path.
//
// The path is a root name and a key: "HKCU" or "HKEY_CURRENT_USER" (the user's files, under
// $XDG_CONFIG_HOME or ~/.config), "HKLM" or "HKEY_LOCAL_MACHINE" (the machine's, under /etc),
// compared exactly, then "\" or "/" and the key's parts. A leading "Software" part is dropped
// and the rest names the file: "HKCU\Software\Vendor\Kestrelix" is
// ~/.config/Vendor/Kestrelix.ini. When the program runs as root for another user (sudo,
// pkexec) the user's files are that user's: under their home and given to them.
//
// The file: one section per group, named by the group's path ("[/]" for the root,
// "[/Window/Setup]"), each followed by the group's values in its order as "name=i:-7",
// "name=s:text" or "name=f:0.5" (floats with 9 significant digits, so they come back exactly).
// In names and texts "\", control bytes, "=", "[" and "]" are escaped ("\\", "\n", "\xHH"),
// and so are spaces at either end and, in names, ":" and a leading "#" or ";", so that any
// UTF-8 text comes back as it was and INI readers see the same keys. Blank lines and lines
// starting with "#" or ";" are ignored.
//
// Loading gives each group's values and then its child groups in ascending byte order of
// their names. A value with an unknown tag, a malformed line, a key outside any section or
// groups nested deeper than 64 levels fail the whole load.

#include "Configuration/FileStore.h"

#include <string>

namespace Configuration
{

class StoreIniFile : public FileStore
{
public:
    /// Parses the path; reads the environment (XDG_CONFIG_HOME, HOME) to place the file.
    explicit StoreIniFile(const std::string& path);

    /// As FileStore::save, and false for a key with fewer than two "\\" (fewer than three
    /// levels below the root: the store never writes so close to it).
    [[nodiscard]] bool save(const Group& root) override;
    void describe(Log::ObjectDescriber& describer) const override;

    /// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", or empty when the path names no known root.
    [[nodiscard]] const std::string& getRootKeyName() const { return FRootKeyName; }
    /// The key below the root, parts separated by "\".
    [[nodiscard]] const std::string& getSubKey() const { return FSubKey; }
    // The file (getFileName) is empty when the path names none: no root, no key after
    // "Software", a part that is empty, "." or "..", or no known home folder.

protected:
    [[nodiscard]] std::unique_ptr<Group> parse(const std::string& content) const override;
    [[nodiscard]] std::optional<std::string> format(const Group& root) const override;

private:
    std::string FRootKeyName;
    std::string FSubKey;
};

}  // namespace Configuration
