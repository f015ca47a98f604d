/*
 * Listens for the kernel's device events on a non-blocking netlink socket and reduces them to one
 * flag: whether a block device other than the test's own changed. The constructor subscribes,
 * settle() empties the queue and restarts the flag, and changed() drains what has arrived since.
 * Once set, the flag stays set until the next settle().
 */
#include "KxTest/OtherBlockDevices.h"

#include "KxTest/TestEnv.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace KxTest
{

OtherBlockDevices::OtherBlockDevices()
{
    FSocket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;  // the kernel's events
    if (FSocket >= 0 && ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

OtherBlockDevices::~OtherBlockDevices()
{
    if (FSocket >= 0)
        ::close(FSocket);
}

void OtherBlockDevices::settle()
{
    // Waiting comes before draining, so events that arrive during the wait are discarded too.
    // Without udevadm the command succeeds at once.
    const bool settled =
        runCommand("! command -v udevadm >/dev/null || udevadm settle --timeout=10").FExitCode == 0;
    (void)changed();
    FChanged = !settled;
}

bool OtherBlockDevices::changed()
{
    if (FSocket < 0)
        return true;
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::recv(FSocket, buffer, sizeof buffer - 1, 0)) > 0) {
        // The added NUL closes the last field, so a SUBSYSTEM=block there still matches the
        // NUL-delimited search.
        buffer[got] = '\0';
        FChanged = FChanged || isOtherBlockDevice(std::string(buffer, static_cast<size_t>(got) + 1));
    }
    // Events the socket had no room for may have been anybody's.
    FChanged = FChanged || (got < 0 && errno == ENOBUFS);
    return FChanged;
}

// A kernel event is "ACTION@DEVPATH" and NUL-separated KEY=VALUE fields.
bool OtherBlockDevices::isOtherBlockDevice(const std::string& event) const
{
    using namespace std::string_literals;
    const size_t at = event.find('@');
    if (at == std::string::npos || event.find("\0SUBSYSTEM=block\0"s) == std::string::npos)
        return false;
    if (FOwn.empty())
        return true;
    const std::string path = event.substr(at + 1, event.find('\0') - at - 1);
    const std::string own = "/block/" + FOwn;
    const size_t found = path.find(own);
    // With loop3 as own, /block/loop3 and /block/loop3/loop3p1 are ours, but /block/loop30 is not.
    const bool ours =
        found != std::string::npos && (found + own.size() == path.size() || path[found + own.size()] == '/');
    return !ours;
}

}  // namespace KxTest
