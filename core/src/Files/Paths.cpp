/*
 * Takes path strings apart, checks file names, and queries or changes the file system. The text
 * functions are templates shared by narrow and wide strings; they split at '/' alone, so a path
 * with backslashes has to go through normalizePath first. The file system functions do their work
 * in the UTF-8 form, and their W forms convert and call it. Failures come back as false, 0 or an
 * empty string, without an error code.
 */
#include "Files/Paths.h"

#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/Random.h"
#include "Utils/UnicodeConversion.h"

#include <cerrno>
#include <cstdio>

namespace Files
{
namespace
{

// Turns backslashes into '/' and runs of separators into one: "a\\b//c\" becomes "a/b/c/". A
// trailing separator stays. Comparing with '/' alone is enough for the run check, since result
// never receives a backslash.
template <typename Text>
void normalize(Text& path)
{
    using Char = typename Text::value_type;
    Text result;
    result.reserve(path.size());
    for (Char c : path) {
        const bool separator = c == Char('/') || c == Char('\\');
        if (separator && !result.empty() && result.back() == Char('/'))
            continue;
        result.push_back(separator ? Char('/') : c);
    }
    path.swap(result);
}

// A path that ends in '/' has an empty file name; one without '/' is the name itself.
template <typename Text>
Text fileNameOf(const Text& path)
{
    using Char = typename Text::value_type;
    const size_t slash = path.find_last_of(Char('/'));
    return slash == Text::npos ? path : path.substr(slash + 1);
}

// The separator is dropped: "a/b" gives "a", and "/a" gives an empty text, the same as a path
// without a folder.
template <typename Text>
Text directoryOf(const Text& path)
{
    using Char = typename Text::value_type;
    const size_t slash = path.find_last_of(Char('/'));
    return slash == Text::npos ? Text() : path.substr(0, slash);
}

template <typename Text>
Text extensionOf(const Text& path)
{
    using Char = typename Text::value_type;
    // Only the last component: a point in a folder name is no extension.
    const Text name = fileNameOf(path);
    // The last point decides: "x.tar.gz" gives "gz", and stemOf gives "x.tar".
    const size_t point = name.find_last_of(Char('.'));
    return point == Text::npos ? Text() : name.substr(point + 1);
}

template <typename Text>
Text stemOf(const Text& path)
{
    using Char = typename Text::value_type;
    // A name that starts with its only point, such as ".profile", has an empty stem and the
    // extension "profile".
    const Text name = fileNameOf(path);
    const size_t point = name.find_last_of(Char('.'));
    return point == Text::npos ? name : name.substr(0, point);
}

// Checks code points; utf16Units counts what the name would take in UTF-16.
bool validName(const std::u32string& name)
{
    // Refusing a leading point also refuses "." and "..".
    if (name.empty() || name[0] == U'.')
        return false;
    size_t utf16Units = 0;
    for (char32_t c : name) {
        utf16Units += c >= 0x10000 ? 2 : 1;
        // Control characters, and values no UTF-16 text can hold.
        if (c < 0x20 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        switch (c) {
        case U'*': case U',': case U'/': case U':': case U';': case U'?': case U'\\':
            return false;
        default: break;
        }
    }
    // At most 259 units pass. A code point from 0x10000 up counts as two, so 130 of them make 260
    // and are refused.
    return utf16Units < 260;
}

std::string narrow(const std::wstring& text)
{
    return Utils::toUTF8(text);
}

std::wstring widen(const std::string& text)
{
    return Utils::toWide(text);
}

// errno values that mean "nothing there"; every other failure leaves the entry possible.
bool isAbsent(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

void normalizePath(std::string& path) { normalize(path); }
void normalizePathW(std::wstring& path) { normalize(path); }

std::string extension(const std::string& path) { return extensionOf(path); }
std::wstring extensionW(const std::wstring& path) { return extensionOf(path); }

std::string directoryPart(const std::string& path) { return directoryOf(path); }
std::wstring directoryPartW(const std::wstring& path) { return directoryOf(path); }

std::string fileNamePart(const std::string& path) { return fileNameOf(path); }
std::wstring fileNamePartW(const std::wstring& path) { return fileNameOf(path); }

std::string stem(const std::string& path) { return stemOf(path); }
std::wstring stemW(const std::wstring& path) { return stemOf(path); }

bool isValidFileName(const std::string& name)
{
    const std::u32string decoded = Utils::utf8ToUTF32(name);
    // A text that does not decode whole is no usable name.
    if (Utils::utf32ToUTF8(decoded) != name)
        return false;
    return validName(decoded);
}

bool isValidFileNameW(const std::wstring& name)
{
    // Takes each wchar_t as one code point; surrogate values are then refused by validName.
    return validName(std::u32string(name.begin(), name.end()));
}

// An error other than "not there", such as a denied query, counts as existing, so that
// tempFileName never offers a name it could not check. For the same reason fileExists and
// isDirectory can both be true for one path.
bool fileExists(const std::string& path)
{
    Platform::FileStatus status;
    const int error = Platform::queryPath(path, status);
    if (error != 0)
        return !isAbsent(error);
    return !status.FIsDirectory;
}
bool fileExistsW(const std::wstring& path) { return fileExists(narrow(path)); }

bool isDirectory(const std::string& path)
{
    Platform::FileStatus status;
    const int error = Platform::queryPath(path, status);
    if (error != 0)
        return !isAbsent(error);
    return status.FIsDirectory;
}
bool isDirectoryW(const std::wstring& path) { return isDirectory(narrow(path)); }

// 0 stands for an empty file, a folder and a failed query alike; a caller that must tell them
// apart has to ask in another way.
uint64_t fileSize(const std::string& path)
{
    Platform::FileStatus status;
    if (Platform::queryPath(path, status) != 0 || status.FIsDirectory)
        return 0;
    return status.FSize;
}
uint64_t fileSizeW(const std::wstring& path) { return fileSize(narrow(path)); }

bool createDirectory(const std::string& path)
{
    return Platform::makeDirectory(path) == 0;
}
bool createDirectoryW(const std::wstring& path) { return createDirectory(narrow(path)); }

bool createDirectories(const std::string& path)
{
    std::string normalized = path;
    normalize(normalized);
    // Every prefix up to a separator, then the whole path; "" (a leading "/") is skipped.
    size_t end = 0;
    for (;;) {
        // "/a/b" gives the prefixes "", "/a" and "/a/b". Parents come before children, as a folder
        // can only be made inside one that exists.
        const size_t slash = normalized.find('/', end);
        const std::string prefix =
            slash == std::string::npos ? normalized : normalized.substr(0, slash);
        if (!prefix.empty()) {
            Platform::FileStatus status;
            const int error = Platform::queryPath(prefix, status);
            const bool folder = error == 0 && status.FIsDirectory;
            // A prefix that exists but is no folder gets here too. If making it answers EEXIST,
            // the second query still finds no folder, so raced stays false and the call fails.
            if (!folder && (error == 0 || isAbsent(error))) {
                const int made = Platform::makeDirectory(prefix);
                // Another thread or program may have made the same folder meanwhile.
                const bool raced = made == EEXIST && Platform::queryPath(prefix, status) == 0 &&
                                   status.FIsDirectory;
                if (made != 0 && !raced)
                    return false;
            }
        }
        if (slash == std::string::npos)
            return true;
        end = slash + 1;
    }
}
bool createDirectoriesW(const std::wstring& path) { return createDirectories(narrow(path)); }

bool deleteFile(const std::string& path)
{
    return Platform::removeFile(path) == 0;
}
bool deleteFileW(const std::wstring& path) { return deleteFile(narrow(path)); }

bool removeDirectory(const std::string& path)
{
    return Platform::removeDirectory(path) == 0;
}
bool removeDirectoryW(const std::wstring& path) { return removeDirectory(narrow(path)); }

std::string volumePath(const std::string& path)
{
    // An empty answer stays empty: adding a separator to it would turn a failure into the root
    // folder.
    std::string mountPoint = Platform::mountPointOf(path);
    if (!mountPoint.empty() && mountPoint.back() != '/')
        mountPoint += '/';
    return mountPoint;
}
std::wstring volumePathW(const std::wstring& path) { return widen(volumePath(narrow(path))); }

// Puts random digits in place of the first '%' and returns the first such path in the temporary
// folder that is not taken: "log%.txt" gives "log", digits and ".txt". A later '%' stays in the
// name. The result is empty when there is no '%', no random data or no free name. Only the name is
// made here, not the file.
std::string tempFileName(const std::string& nameTemplate)
{
    const size_t percent = nameTemplate.find('%');
    if (percent == std::string::npos)
        return {};
    std::string folder = Platform::temporaryDirectory();
    normalize(folder);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string prefix = nameTemplate.substr(0, percent);
    const std::string suffix = nameTemplate.substr(percent + 1);
    // A folder that answers every query with an error other than "not there" would offer
    // no free name; the search gives up rather than run for ever.
    constexpr int kAttempts = 10000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        uint32_t values[2];
        if (!Platform::randomBytes(values, sizeof values))
            return {};
        // The masks keep both numbers at or below 2147483647, ten digits each, so at most 20
        // digits and the terminator go into the 32 bytes.
        char digits[32];
        std::snprintf(digits, sizeof digits, "%u%u", values[0] & 0x7FFFFFFFu,
                      values[1] & 0x7FFFFFFFu);
        const std::string candidate = folder + prefix + digits + suffix;
        if (!fileExists(candidate))
            return candidate;
    }
    return {};
}
std::wstring tempFileNameW(const std::wstring& nameTemplate)
{
    return widen(tempFileName(narrow(nameTemplate)));
}

}  // namespace Files
