#pragma once
// The picture of a device in the device grid: the first icon of the OEM group
// "UI/Config/DeviceList/Icons" whose conditions all hold for the device. Each child group is
// one icon: its "Image" and, for every other text value, a condition that the device variable
// of that name matches the text as a caseless, unanchored regular expression. An icon without
// conditions fits every device, so the data lists the specific icons first and a catch-all
// last.

#include <wx/bitmap.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OEM
{
class Group;
}
namespace QM
{
class Device;
}

namespace QMApp
{

class DeviceIcons
{
public:
    struct Icon
    {
        wxBitmap Bitmap;
        /// Variable name -> pattern text, in byte order of the names; compiled at each test.
        std::map<std::string, std::string> Patterns;
    };

    /// Appends one icon per child group, in order. An invalid pattern is logged with its path
    /// and throws OEM::OEMError("Invalid regex"); a group without "Image" throws too.
    void initFromOEM(const OEM::Group& group);
    /// The bitmap of the first fitting icon for the device's variables (without a device: the
    /// single variable DeviceClass=dcVirtual); the null bitmap when none fits.
    [[nodiscard]] wxBitmap getIcon(const QM::Device* device) const;
    [[nodiscard]] wxBitmap getDefaultIcon() const { return getIcon(nullptr); }
    /// The index of the first fitting icon, -1 when none fits.
    [[nodiscard]] int findIcon(const QM::Device* device) const;
    [[nodiscard]] const std::vector<std::unique_ptr<Icon>>& icons() const { return FIcons; }

private:
    std::vector<std::unique_ptr<Icon>> FIcons;
};

}  // namespace QMApp
