/*
 * Supplies the disk access, number conversion and depth measurement that the file stores share.
 * Reading tells a missing file from an unreadable one, so callers can treat the first as nothing
 * stored yet. Writing makes the folder first, then replaces the file, and returns zero only on
 * success.
 */
#include "StoreFiles.h"

#include "Files/Paths.h"
#include "Platform/AtomicWrite.h"
#include "Platform/DelegatedUser.h"
#include "Platform/SmallFile.h"

#include <cerrno>
#include <charconv>
#include <utility>
#include <vector>

namespace Configuration::StoreFiles
{

EFileState readStoreFile(const std::string& path, std::string& content)
{
    // Asks for one byte above the limit: content of 16777216 bytes is accepted, while 16777217
    // shows that the file is too large.
    const ErrorCodes::EResult result = Platform::readSmallFile(path, kMaxFileSize + 1, content);
    if (result == ErrorCodes::resNotFound)
        return fsMissing;
    if (result != ErrorCodes::resOK || content.size() > kMaxFileSize)
        return fsUnreadable;
    return fsRead;
}

std::string floatText(float value)
{
    // Nine digits with sign, point and exponent take at most 15 characters, as in
    // "-1.17549435e-38".
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 9);
    return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

std::optional<float> parseFloat(std::string_view text)
{
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<int32_t> parseInt32(std::string_view text)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Conversion stops at the first unusable character, so stop != end refuses "12x"; "2147483648"
    // fails with a range error.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

int treeDepth(const Group& root)
{
    int deepest = 0;
    // An explicit stack keeps a very deep tree from exhausting the call stack. For the root, A and
    // A/B the depths are 0, 1 and 2.
    std::vector<std::pair<const Group*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [group, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& child : group->getGroups())
            pending.emplace_back(child.get(), depth + 1);
    }
    return deepest;
}

int writeStoreFile(const std::string& path, std::string_view content, bool forUser)
{
    const std::string folder = Files::directoryPart(path);
    if (!folder.empty()) {
        if (forUser) {
            if (const int error = Platform::makeUserDirectories(folder))
                return error;
        } else if (!Files::createDirectories(folder)) {
            // Zero would mean success to the caller, so an unset errno becomes EIO.
            return errno != 0 ? errno : EIO;
        }
    }
    return Platform::writeFileAtomically(path, content, forUser);
}

}  // namespace Configuration::StoreFiles
