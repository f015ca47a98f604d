/*
 * Turns the kernel's mount table and swap list into entries and names, and unmounts file systems.
 * The read functions load a file with readSmallFile and pass its text to the matching parse
 * function, which works on memory alone. Lines are first cut into views of that text, and fields
 * are unescaped into owned strings afterwards. Lines that do not fit the expected form are left
 * out without failing the rest.
 */
#include "Platform/MountInfo.h"

#include "Platform/SmallFile.h"

#include <cerrno>
#include <charconv>
#include <sys/mount.h>

namespace Platform
{
namespace
{

// Containers can have thousands of mounts; anything beyond this is not a mount table.
constexpr size_t kMaxMountInfoBytes = 16u << 20;

// The whole text must be a decimal number in range: 12x stops before the end and is refused, and
// so is a value too large for 32 bits.
bool parseNumber(std::string_view text, uint32_t& value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The kernel escapes space, tab, line feed and backslash as a backslash and three octal digits.
std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // At least four characters must remain, so the three digits can be read without passing
        // the end. Anything that is not a full escape is copied literally.
        if (text[i] == '\\' && text.size() - i >= 4) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            // A first digit of at most 3 keeps the value within one byte. \040 gives 4 << 3 = 32,
            // a space.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Runs of spaces count as one separator. The views point into the caller's text, which must
// outlive them.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            break;
        const size_t end = line.find(' ', pos);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        fields.push_back(line.substr(pos, stop - pos));
        pos = stop;
    }
    return fields;
}

bool parseLine(std::string_view line, MountEntry& entry)
{
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    const std::vector<std::string_view> fields = splitFields(line);
    // Six fixed fields, the dash, the type and the source make nine, the least a usable line can
    // have.
    if (fields.size() < 9)
        return false;
    // The optional fields vary in number, so the dash is searched for from index 6. In `25 1 8:2 /
    // /home rw shared:1 - ext4 /dev/sda2 rw` it is at 7, with the type at 8 and the source at 9.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 2 >= fields.size())
        return false;
    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string_view::npos)
        return false;
    // A failure here may leave entry partly filled; parseMountInfo then discards it.
    if (!parseNumber(fields[0], entry.FMountID) || !parseNumber(fields[1], entry.FParentID) ||
        !parseNumber(device.substr(0, colon), entry.FMajor) ||
        !parseNumber(device.substr(colon + 1), entry.FMinor))
        return false;
    // Unescaping comes after the split, so a space inside a path cannot be taken for a field
    // separator.
    entry.FRoot = unescape(fields[3]);
    entry.FMountPoint = unescape(fields[4]);
    entry.FFileSystemType = unescape(fields[separator + 1]);
    entry.FSource = unescape(fields[separator + 2]);
    return true;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        MountEntry entry;
        if (parseLine(text.substr(pos, end - pos), entry))
            entries.push_back(std::move(entry));
        pos = end + 1;
    }
    return entries;
}

ErrorCodes::EResult readMountInfo(const std::string& path, std::vector<MountEntry>& entries)
{
    // Cleared first, so a failed read leaves no entries from an earlier call.
    entries.clear();
    std::string text;
    const ErrorCodes::EResult result = readSmallFile(path, kMaxMountInfoBytes, text);
    if (result != ErrorCodes::resOK)
        return result;
    entries = parseMountInfo(text);
    return ErrorCodes::resOK;
}

std::vector<std::string> parseSwaps(std::string_view text)
{
    // "Filename Type Size Used Priority", then one line per area, fields apart by blanks.
    std::vector<std::string> names;
    // Starts at the end of the header line; text without a line feed has no areas. In the loop,
    // pos stands on the line feed before the next line.
    size_t pos = text.find('\n');
    while (pos != std::string_view::npos && pos < text.size()) {
        const size_t begin = pos + 1;
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        const size_t nameEnd = line.find_first_of(" \t");
        // Skips lines that are empty, start with a blank or have nothing after the name.
        if (nameEnd != 0 && nameEnd != std::string_view::npos)
            names.push_back(unescape(line.substr(0, nameEnd)));
        pos = end;
    }
    return names;
}

ErrorCodes::EResult readSwaps(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::string text;
    const ErrorCodes::EResult result = readSmallFile(path, kMaxMountInfoBytes, text);
    if (result != ErrorCodes::resOK)
        return result;
    names = parseSwaps(text);
    return ErrorCodes::resOK;
}

// Returns 0 or the errno value. Without flags this is a plain unmount, neither forced nor lazy, so
// a file system in use is refused with EBUSY.
int unmountFileSystem(const std::string& mountPoint)
{
    return ::umount2(mountPoint.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace Platform
