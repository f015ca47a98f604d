#pragma once
// Whether any block device other than a test's own loop device and its partitions changed
// while the test waited. Other test programs attach, format and detach loop devices at the
// same time, and the program folds device events that come close together into one
// notification: a count or kind of notifications is exact only without them. The kernel's
// device events are heard on a netlink socket, which keeps them until they are read, so a
// device that came and went, or changed in place, between two polls counts.

#include <string>

namespace KxTest
{

class OtherBlockDevices
{
public:
    OtherBlockDevices();
    ~OtherBlockDevices();
    OtherBlockDevices(const OtherBlockDevices&) = delete;
    OtherBlockDevices& operator=(const OtherBlockDevices&) = delete;

    /// Counts only what comes after; where a udev daemon hands the events on, first waits
    /// until it has handed on every event so far (events the program would still get later).
    /// A udev that stays busy counts as changed.
    void settle();
    /// The test's own loop device (a name such as loop3), whose events are not counted.
    void setOwn(std::string own) { FOwn = std::move(own); }

    /// Polled while the test waits; without the socket every wait counts as changed.
    bool changed();

private:
    [[nodiscard]] bool isOtherBlockDevice(const std::string& event) const;

    std::string FOwn;
    int FSocket = -1;
    bool FChanged = false;
};

}  // namespace KxTest
