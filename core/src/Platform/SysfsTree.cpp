/*
 * Looks up devices, attributes and links in a sysfs directory tree under a configurable root.
 * Devices are named by paths relative to that root with a leading slash; fullPath adds the root
 * for file access, and toDevPath takes it off again from resolved links. Listings are sorted,
 * because directory order is unspecified. Missing files and folders give empty results instead of
 * errors, as devices can vanish at any time.
 */
#include "Platform/SysfsTree.h"

#include "Platform/SmallFile.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace Platform
{
namespace
{

namespace fs = std::filesystem;

// A uevent file is a few hundred bytes; this bounds a damaged or unexpected one.
constexpr size_t kMaxUeventBytes = 64u << 10;

std::string stripTrailingLineFeeds(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

// Trailing slashes go because device paths bring their own: /sys/ becomes /sys, while a bare / is
// kept.
SysfsTree::SysfsTree(std::string root) : FRoot(std::move(root))
{
    while (FRoot.size() > 1 && FRoot.back() == '/')
        FRoot.pop_back();
}

std::string SysfsTree::fullPath(const std::string& devPath) const
{
    return FRoot + devPath;
}

// Works on the text of the path, without touching the disk. With the root /sys,
// /sys/class/block/../../devices/pci0/sda becomes /devices/pci0/sda.
std::string SysfsTree::toDevPath(const std::string& resolved) const
{
    const fs::path normal = fs::path(resolved).lexically_normal();
    const fs::path relative = normal.lexically_relative(fs::path(FRoot).lexically_normal());
    if (relative.empty())
        return {};
    std::string text = relative.generic_string();
    // A single dot is the root itself and a leading .. lies outside it; neither names a device.
    if (text == "." || text.rfind("..", 0) == 0)
        return {};
    // A link ending in ".." ("../..") normalises with a trailing separator.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return "/" + text;
}

std::vector<std::string> SysfsTree::classDevices(const std::string& className) const
{
    std::vector<std::string> devices;
    std::error_code ec;
    const fs::path folder = fs::path(FRoot) / "class" / className;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        // Kept apart from ec, so an entry that vanishes is skipped without ending the listing.
        std::error_code linkError;
        if (!fs::is_symlink(it->symlink_status(linkError)))
            continue;
        const fs::path target = fs::read_symlink(entry, linkError);
        if (linkError)
            continue;
        // A relative target counts from the folder that holds the link.
        const fs::path resolved = target.is_absolute() ? target : folder / target;
        std::string devPath = toDevPath(resolved.string());
        if (!devPath.empty())
            devices.push_back(std::move(devPath));
    }
    std::sort(devices.begin(), devices.end());
    return devices;
}

// An unreadable file gives nullopt, an empty one an empty string. Content beyond maxBytes is cut
// off without notice.
std::optional<std::string> SysfsTree::attribute(const std::string& devPath,
                                                const std::string& name, size_t maxBytes) const
{
    std::string content;
    if (readSmallFile(fullPath(devPath) + "/" + name, maxBytes, content) != ErrorCodes::resOK)
        return std::nullopt;
    return stripTrailingLineFeeds(std::move(content));
}

// Accepts one unsigned decimal number with blanks around it: " 512 " gives 512. Empty text, a
// sign, a value beyond 64 bits or further characters, as in 0x10, give nullopt.
std::optional<uint64_t> SysfsTree::numberAttribute(const std::string& devPath,
                                                   const std::string& name) const
{
    const std::optional<std::string> text = attribute(devPath, name, 64);
    if (!text)
        return std::nullopt;
    const size_t begin = text->find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::nullopt;
    const size_t end = text->find_last_not_of(" \t") + 1;
    uint64_t value = 0;
    const char* first = text->data() + begin;
    const char* last = text->data() + end;
    const auto [stop, error] = std::from_chars(first, last, value);
    if (error != std::errc() || stop != last)
        return std::nullopt;
    return value;
}

// Gives the last part of the link's target: ../../bus/usb/drivers/hub yields hub. The target
// itself need not exist.
std::string SysfsTree::linkName(const std::string& devPath, const std::string& name) const
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(fs::path(fullPath(devPath)) / name, ec);
    if (ec)
        return {};
    return target.filename().string();
}

// Unlike linkName this gives the whole device path, or an empty string when the target is outside
// the root.
std::string SysfsTree::linkTarget(const std::string& devPath, const std::string& name) const
{
    std::error_code ec;
    const fs::path link = fs::path(fullPath(devPath)) / name;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec)
        return {};
    const fs::path resolved = target.is_absolute() ? target : link.parent_path() / target;
    return toDevPath(resolved.string());
}

std::map<std::string, std::string> SysfsTree::uevent(const std::string& devPath) const
{
    std::map<std::string, std::string> values;
    const std::optional<std::string> text = attribute(devPath, "uevent", kMaxUeventBytes);
    if (!text)
        return values;
    size_t pos = 0;
    while (pos < text->size()) {
        size_t end = text->find('\n', pos);
        if (end == std::string::npos)
            end = text->size();
        const std::string line = text->substr(pos, end - pos);
        const size_t equals = line.find('=');
        // Cuts at the first equals sign, so a value may be empty or contain more of them. Lines
        // without a key are skipped, and the first of two equal keys stays.
        if (equals != std::string::npos && equals > 0)
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        pos = end + 1;
    }
    return values;
}

// Looks one level down and lists the folders that contain requiredFile.
std::vector<std::string> SysfsTree::children(const std::string& devPath,
                                             const std::string& requiredFile) const
{
    std::vector<std::string> result;
    std::error_code ec;
    const fs::path folder = fullPath(devPath);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        // Links are ruled out first because is_directory follows them, and a link can lead to a
        // device elsewhere in the tree.
        if (it->is_symlink(statError) || !it->is_directory(statError))
            continue;
        if (!fs::exists(it->path() / requiredFile, statError))
            continue;
        result.push_back(devPath + "/" + it->path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

// Made for walking upwards until the result is empty: /devices/pci0/usb1 gives /devices/pci0, and
// that gives an empty string because /devices itself is no device.
std::string SysfsTree::parentPath(const std::string& devPath)
{
    const size_t slash = devPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    std::string parent = devPath.substr(0, slash);
    if (parent == "/devices")
        return {};
    return parent;
}

std::string SysfsTree::baseName(const std::string& devPath)
{
    const size_t slash = devPath.rfind('/');
    // Without a slash the whole text is the name.
    return slash == std::string::npos ? devPath : devPath.substr(slash + 1);
}

}  // namespace Platform
