/*
 * Keeps a group tree in an INI file whose place is derived from a registry-style path. The
 * constructor turns the path into a file name or leaves FFileName empty, in which case FileStore
 * neither loads nor saves. For writing, formatTree() makes a section of each group and a tagged,
 * escaped line of each typed value. For reading, parseFile() collects everything in a sorted
 * ParsedTree before buildTree() makes the groups, so one malformed line rejects the file before a
 * group exists. The escapes must match the way the reader trims and splits lines; change them
 * together.
 */
#include "Configuration/StoreIniFile.h"

#include "StoreFiles.h"

#include "Configuration/Group.h"
#include "Log/Log.h"
#include "Platform/DelegatedUser.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace Configuration
{
namespace
{
using namespace StoreFiles;

constexpr char kRegistrySeparator = '\\';

enum EEscapeFor
{
    efText,
    // Names also hide ':' and a leading '#' or ';', since parseFile() would skip such a line as a
    // comment.
    efName,
};

// Bytes pass through unsigned char because std::tolower is undefined for the negative values a
// plain char can hold.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Keeps empty parts: "A//B" gives "A", "" and "B", and empty text gives one empty part. Callers
// rely on this to notice doubled or trailing separators.
std::vector<std::string> splitAt(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

/// The folder of the user's configuration files: $XDG_CONFIG_HOME when it is an absolute
/// path, else the home folder's ".config"; empty when no home is known.
std::string userConfigFolder()
{
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured != nullptr && configured[0] == '/')
        return configured;
    const std::string home = Platform::userHomeDirectory();
    return home.empty() ? std::string() : home + "/.config";
}

void appendHex(std::string& out, unsigned char byte)
{
    out.append("\\x").append(Utils::toHex(&byte, 1, true));
}

// Makes text survive parseFile(), where a raw line break would end the line, '=' in a name would
// split it early and outer blanks would be trimmed. The text " a " becomes "\x20a\x20"; bytes from
// 0x80 pass unchanged.
std::string escape(std::string_view text, EEscapeFor use)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool atEnd = i == 0 || i + 1 == text.size();
        if (byte == '\\')
            out.append("\\\\");
        else if (byte == '\n')
            out.append("\\n");
        else if (byte < 0x20 || byte == 0x7F || byte == '=' || byte == '[' || byte == ']' || (byte == ' ' && atEnd))
            appendHex(out, byte);
        else if (use == efName && (byte == ':' || (i == 0 && (byte == '#' || byte == ';'))))
            appendHex(out, byte);
        else
            out.append(1, static_cast<char>(byte));
    }
    return out;
}

/// The text with its escapes undone; nothing for an unknown or cut escape.
std::optional<std::string> unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.append(1, text[i]);
            continue;
        }
        if (i + 1 >= text.size())
            return std::nullopt;
        // From here i stands on the letter after the backslash. The \x form needs two more
        // characters, so i + 2 must still lie inside the text; otherwise the all-ones number
        // exceeds 0xFF and the escape is refused.
        const char kind = text[++i];
        if (kind == '\\') {
            out.append(1, '\\');
        } else if (kind == 'n') {
            out.append(1, '\n');
        } else if (const uint64_t byte = kind == 'x' && i + 2 < text.size()
                                             ? Utils::parseHex(std::string(text.substr(i + 1, 2)))
                                             : ~uint64_t(0);
                   byte <= 0xFF) {
            out.append(1, static_cast<char>(byte));
            // Moves to the second digit; the loop's own step then goes past it.
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string_view trimmed(std::string_view text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

/// "[/]" for the root, "[/A/B]" below it.
std::string sectionHeader(const std::vector<const Group*>& chain)
{
    std::string header = "[";
    // Starts at 1 because chain[0] is the root, whose name is not stored.
    for (size_t i = 1; i < chain.size(); ++i)
        header.append("/").append(escape(chain[i]->getName(), efName));
    if (chain.size() == 1)
        header.append("/");
    return header.append("]\n");
}

// Keeps a stack of chains, each the path from the root to one group, which gives sectionHeader()
// the full path. A group without values still gets its section, so it is not lost when the file is
// read back.
std::string formatTree(const Group& root)
{
    std::string out;
    // Depth first, each group before its children, children in their order.
    std::vector<std::vector<const Group*>> pending{{&root}};
    while (!pending.empty()) {
        const std::vector<const Group*> chain = std::move(pending.back());
        pending.pop_back();
        const Group& group = *chain.back();
        if (!out.empty())
            out.append("\n");
        out.append(sectionHeader(chain));
        for (const auto& value : group.getValues()) {
            const char* tag = nullptr;
            std::string payload;
            switch (value->getType()) {
            case vtInteger: tag = "i:"; payload = std::to_string(value->asInt()); break;
            case vtString: tag = "s:"; payload = escape(value->asString(), efText); break;
            case vtFloat: tag = "f:"; payload = floatText(value->asFloat()); break;
            case vtNone: break;
            }
            // A vtNone value has no tag and is left out.
            if (tag)
                out.append(escape(value->getName(), efName)).append("=").append(tag).append(payload).append("\n");
        }
        const auto& children = group.getGroups();
        // Pushed last to first because the stack returns the newest entry: children A, B go in as
        // B, A and are written as A, B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            std::vector<const Group*> childChain = chain;
            childChain.push_back(it->get());
            pending.push_back(std::move(childChain));
        }
    }
    return out;
}

// One value as read from its line; FType tells which of the other fields holds it.
struct ParsedValue
{
    EValueType FType = vtNone;
    int32_t FInteger = 0;
    float FFloat = 0.0f;
    std::string FText;
};

/// Group paths (as their parts) with their values; std::map keeps both in byte order.
using ParsedTree = std::map<std::vector<std::string>, std::map<std::string, ParsedValue>>;

/// The parts of a section's group path; nothing when the header is malformed.
std::optional<std::vector<std::string>> parseHeader(std::string_view line)
{
    if (line.size() < 3 || line.front() != '[' || line.back() != ']' || line[1] != '/')
        return std::nullopt;
    // Cuts off "[/" and "]": of the six characters in "[/A/B]", three are taken from index 2,
    // giving "A/B". For "[/]" nothing is left, which means the root.
    const std::string_view path = line.substr(2, line.size() - 3);
    std::vector<std::string> parts;
    if (path.empty())
        return parts;
    // Splits before unescaping, so an escaped '/' cannot separate parts; it is refused instead, as
    // are the empty parts of "A//B".
    for (const std::string& raw : splitAt(path, '/')) {
        std::optional<std::string> part = unescape(raw);
        if (!part || part->empty() || part->find('/') != std::string::npos)
            return std::nullopt;
        parts.push_back(std::move(*part));
    }
    // The number of parts is the group's depth, held to the same limit that FileStore::save()
    // applies to a tree.
    if (parts.size() > static_cast<size_t>(FileStore::kMaxDepth))
        return std::nullopt;
    return parts;
}

std::optional<ParsedValue> parseValue(std::string_view text)
{
    ParsedValue value;
    const std::string_view tag = text.substr(0, 2);
    // substr() throws when the start lies beyond the end, so the start is capped; a text shorter
    // than a tag then fails below as unknown.
    const std::string_view payload = text.substr(std::min<size_t>(2, text.size()));
    if (tag == "i:") {
        const std::optional<int32_t> number = parseInt32(payload);
        if (!number)
            return std::nullopt;
        value.FType = vtInteger;
        value.FInteger = *number;
    } else if (tag == "f:") {
        const std::optional<float> number = parseFloat(payload);
        if (!number)
            return std::nullopt;
        value.FType = vtFloat;
        value.FFloat = *number;
    } else if (tag == "s:") {
        std::optional<std::string> unescaped = unescape(payload);
        if (!unescaped)
            return std::nullopt;
        value.FType = vtString;
        value.FText = std::move(*unescaped);
    } else {
        return std::nullopt;
    }
    return value;
}

/// The sections and values of the file; nothing when any line is malformed.
std::optional<ParsedTree> parseFile(std::string_view content)
{
    ParsedTree tree;
    // Points into tree. Insertions do not move the elements of a std::map, so it stays valid until
    // the next header replaces it.
    std::map<std::string, ParsedValue>* section = nullptr;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        // Accepts lines that end in CR LF. A carriage return inside a value is written as an
        // escape, so this cannot remove part of it.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::optional<std::vector<std::string>> parts = parseHeader(line);
            if (!parts)
                return std::nullopt;
            // A repeated header continues the earlier section, and a repeated name within it takes
            // the later value.
            section = &tree[std::move(*parts)];
            continue;
        }
        const size_t equals = line.find('=');
        if (section == nullptr || equals == std::string_view::npos)
            return std::nullopt;
        std::optional<std::string> name = unescape(trimmed(line.substr(0, equals)));
        std::optional<ParsedValue> value = parseValue(trimmed(line.substr(equals + 1)));
        if (!name || !value || name->find('/') != std::string::npos)
            return std::nullopt;
        (*section)[std::move(*name)] = std::move(*value);
    }
    return tree;
}

// Walks down from the root for each path, so "/A/B" yields A as well, even when A has no section
// of its own.
std::unique_ptr<Group> buildTree(const ParsedTree& parsed)
{
    auto root = std::make_unique<Group>();
    // Sorted paths put every group's children in byte order right after it, so creating the
    // groups in this order gives each group its children in that order.
    for (const auto& [parts, values] : parsed) {
        Group* group = root.get();
        for (const std::string& part : parts)
            group = group->group(part);
        for (const auto& [name, parsedValue] : values) {
            Value* value = group->value(name);
            switch (parsedValue.FType) {
            case vtInteger: value->setInt(parsedValue.FInteger); break;
            case vtFloat: value->setFloat(parsedValue.FFloat); break;
            case vtString: value->setString(parsedValue.FText); break;
            case vtNone: break;
            }
        }
    }
    return root;
}

}  // namespace

// Maps "HKCU\Software\A\B" to "A/B.ini" under the user's configuration folder and
// "HKLM\Software\A\B" to "/etc/A/B.ini". Root names must match exactly, while either kind of slash
// separates the parts. An early return leaves FFileName empty.
StoreIniFile::StoreIniFile(const std::string& path)
{
    const size_t separator = path.find_first_of("\\/");
    if (separator == std::string::npos)
        return;
    const std::string rootName = path.substr(0, separator);
    if (rootName == "HKCU" || rootName == "HKEY_CURRENT_USER")
        FRootKeyName = "HKEY_CURRENT_USER";
    else if (rootName == "HKLM" || rootName == "HKEY_LOCAL_MACHINE")
        FRootKeyName = "HKEY_LOCAL_MACHINE";
    else
        return;
    FSubKey = path.substr(separator + 1);
    for (char& c : FSubKey)
        if (c == '/')
            c = kRegistrySeparator;

    std::vector<std::string> parts = splitAt(FSubKey, kRegistrySeparator);
    // Only the file path drops "Software"; FSubKey keeps it, and save() counts its separators.
    if (!parts.empty() && equalsIgnoringCase(parts.front(), "Software"))
        parts.erase(parts.begin());
    if (parts.empty() || (parts.size() == 1 && parts.front().empty()))
        return;
    // A ".." part would lead out of the configuration folder, and a zero byte would end the path
    // early in system calls.
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
            return;
    FForUser = FRootKeyName == "HKEY_CURRENT_USER";
    std::string folder = FForUser ? userConfigFolder() : std::string("/etc");
    if (folder.empty())
        return;
    for (const std::string& part : parts)
        folder.append("/").append(part);
    FFileName = folder + ".ini";
}

std::unique_ptr<Group> StoreIniFile::parse(const std::string& content) const
{
    const std::optional<ParsedTree> parsed = parseFile(content);
    return parsed ? buildTree(*parsed) : nullptr;
}

std::optional<std::string> StoreIniFile::format(const Group& root) const { return formatTree(root); }

bool StoreIniFile::save(const Group& root)
{
    // Requires two separators in FSubKey: "Software\A\B" can be saved, but "Software\A" has only
    // one and is refused.
    if (std::count(FSubKey.begin(), FSubKey.end(), kRegistrySeparator) < 2)
        return false;
    return FileStore::save(root);
}

void StoreIniFile::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FRootKeyName", FRootKeyName);
    describer.field("FSubKey", FSubKey);
    describer.field("FFileName", FFileName);
}

}  // namespace Configuration
