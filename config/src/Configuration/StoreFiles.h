#pragma once
// Helpers of the file stores: reading the stored file, numbers as text, the depth of a
// tree, and writing the file in one step.

#include "Configuration/Group.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Configuration::StoreFiles
{

/// A store file larger than this is taken as damaged rather than read into memory.
constexpr size_t kMaxFileSize = 16u << 20;

enum EFileState
{
    fsMissing,     ///< no file: nothing stored yet
    fsRead,        ///< the content was read
    fsUnreadable,  ///< it exists but cannot be read (a folder, no access, too large)
};

EFileState readStoreFile(const std::string& path, std::string& content);

/// The decimal text of a float with 9 significant digits ("%.9g" in the C locale), which
/// reads back to the same float; "inf", "-inf" and "nan" for the special values.
std::string floatText(float value);
/// The whole text as a float (the forms floatText writes and other decimal ones); nothing
/// for anything else. Independent of the locale.
std::optional<float> parseFloat(std::string_view text);
/// The whole text as a decimal signed 32-bit number; nothing for anything else.
std::optional<int32_t> parseInt32(std::string_view text);

/// The levels of groups below the root (0 for a root without children).
int treeDepth(const Group& root);

/// Creates the file's missing folders (given to the delegated user when forUser) and
/// replaces the file with the content in one step. 0 or the errno value.
int writeStoreFile(const std::string& path, std::string_view content, bool forUser);

}  // namespace Configuration::StoreFiles
