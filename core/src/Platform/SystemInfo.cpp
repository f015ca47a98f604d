/*
 * Reports facts about the running process and its system: the executable's path, the uname fields,
 * a release text packed into one comparable number, and the distribution's display name. The
 * functions share no state. Those returning int give 0 or an errno value and leave their output
 * untouched on failure, while the name lookup answers with an empty string.
 */
#include "Platform/SystemInfo.h"

#include "Platform/SmallFile.h"

#include <cerrno>
#include <climits>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace Platform
{

int executablePath(std::string& path)
{
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
    // is taken as a cut path.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
        return errno;
    if (static_cast<size_t>(length) >= buffer.size())
        return ENAMETOOLONG;
    path.assign(buffer.data(), static_cast<size_t>(length));
    return 0;
}

int kernelInfo(KernelInfo& info)
{
    struct utsname names;
    if (::uname(&names) != 0)
        return errno;
    info.FSystem = names.sysname;
    info.FNode = names.nodename;
    info.FRelease = names.release;
    info.FVersion = names.version;
    info.FMachine = names.machine;
    return 0;
}

// Packs the first four digit runs into 16-bit fields, highest first, so that releases compare as
// integers: "5.15.0-91" gives 5, 15, 0, 91, which is 0x0005000F0000005B. Missing runs stay 0.
uint64_t versionFromRelease(const std::string& release)
{
    uint64_t packed = 0;
    int numbers = 0;
    size_t i = 0;
    while (numbers < 4 && i < release.size()) {
        if (release[i] < '0' || release[i] > '9') {
            ++i;
            continue;
        }
        uint64_t number = 0;
        // The cap keeps a long run from spilling into the neighbouring field and the
        // multiplication from overflowing.
        for (; i < release.size() && release[i] >= '0' && release[i] <= '9'; ++i)
            number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(release[i] - '0'), 0xFFFF);
        packed |= number << (16 * (3 - numbers));
        ++numbers;
    }
    return packed;
}

std::string osReleaseValue(const std::string& content, const std::string& key)
{
    size_t begin = 0;
    while (begin < content.size()) {
        size_t end = content.find('\n', begin);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(begin, end - begin);
        begin = end + 1;
        // Requiring '=' right after the key stops NAME from matching a longer key that starts with
        // it.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            std::string unquoted;
            for (size_t k = 1; k + 1 < value.size(); ++k) {
                // A backslash directly before the closing quote has nothing to escape and is kept.
                if (value[k] == '\\' && k + 2 < value.size())
                    ++k;
                unquoted += value[k];
            }
            value = unquoted;
        }
        return value;
    }
    return {};
}

std::string osPrettyName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string content;
        // The first readable file decides, even when it lacks the key.
        if (readSmallFile(path, 64 * 1024, content) == ErrorCodes::resOK)
            return osReleaseValue(content, "PRETTY_NAME");
    }
    return {};
}

}  // namespace Platform
