/*
 * Identifies a file by device and inode number, and a block device node also by the device it
 * stands for. placeIdentity answers even for a path that does not exist yet, by climbing to the
 * nearest existing ancestor. Links are followed, so different names of one file give the same
 * identity.
 */
#include "Platform/FileIdentity.h"

#include "Platform/Errno.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Platform
{

ErrorCodes::EResult fileIdentity(const std::string& path, FileIdentity& identity)
{
    struct stat info = {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return path.empty() ? ErrorCodes::resInvalidParameter : resultFromErrno(errno);
    identity.FMajor = major(info.st_dev);
    identity.FMinor = minor(info.st_dev);
    identity.FInode = info.st_ino;
    identity.FIsBlockDevice = S_ISBLK(info.st_mode);
    // st_dev is the file system that holds the node, st_rdev the device behind it.
    identity.FNodeMajor = identity.FIsBlockDevice ? major(info.st_rdev) : 0;
    identity.FNodeMinor = identity.FIsBlockDevice ? minor(info.st_rdev) : 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult placeIdentity(const std::string& path, FileIdentity& identity)
{
    if (path.empty())
        return ErrorCodes::resInvalidParameter;
    std::string current = path;
    // Each step removes at least one component, so this ends at "/" or ".".
    for (;;) {
        const ErrorCodes::EResult result = fileIdentity(current, identity);
        // Only a missing component leads upwards; denied access, for instance, ends the search.
        if (result != ErrorCodes::resNotFound && result != ErrorCodes::resDirectoryNotFound)
            return result;
        while (current.size() > 1 && current.back() == '/')
            current.pop_back();
        const size_t slash = current.rfind('/');
        // A bare relative name such as "new.img" belongs to the current folder.
        if (slash == std::string::npos)
            return fileIdentity(".", identity);
        if (slash == 0) {
            if (current == "/")
                return result;
            current = "/";
        } else {
            // "/data/new/a.img" becomes "/data/new", then "/data".
            current.resize(slash);
        }
    }
}

}  // namespace Platform
