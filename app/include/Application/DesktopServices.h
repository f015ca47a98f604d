#pragma once
// What the windows ask of the desktop, behind one seam so that GUI tests can script it: the
// file and folder choosers, opening a file or address with the desktop's application, the
// source of device arrivals and removals, and the box of a fatal error. The GUI controller
// holds the real one (makeRealDesktopServices) until a test replaces it.

#include <wx/string.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class wxWindow;

namespace Application
{

/// One device arrival or removal, as the device page hears of it.
struct DeviceChange
{
    bool FArrived = false;  ///< arrival (true) or completed removal (false)
    bool FVolume = false;   ///< about a volume
    bool FMedia = false;    ///< a volume's removable media changed
};

/// Ends a device-change subscription when destroyed.
class DeviceChangeSubscription
{
public:
    virtual ~DeviceChangeSubscription() = default;
};

class DesktopServices
{
public:
    using DeviceChangeHandler = std::function<void(const DeviceChange&)>;

    virtual ~DesktopServices() = default;

    /// A file the user picks (UTF-8 path), or nothing when cancelled. The wildcard is wx's
    /// "Description|*.img;*.IMG|..." form. A chooser for saving asks nothing about an existing
    /// file: the caller does, about the path it will really write.
    [[nodiscard]] virtual std::optional<std::string> chooseFile(wxWindow* parent, const wxString& title,
                                                                const std::string& folder, const std::string& fileName,
                                                                const wxString& wildcard, bool forSaving) = 0;
    /// A folder the user picks, or nothing when cancelled.
    [[nodiscard]] virtual std::optional<std::string> chooseFolder(wxWindow* parent, const wxString& title,
                                                                  const std::string& folder) = 0;
    /// Opens a file, folder or web address with the desktop's application; true when started.
    virtual bool shellOpen(const std::string& target) = 0;
    /// Calls the handler on the GUI thread for each device change until the subscription is
    /// destroyed.
    [[nodiscard]] virtual std::unique_ptr<DeviceChangeSubscription> watchDeviceChanges(DeviceChangeHandler handler) = 0;
    /// Shows a modal box with an OK button and returns when it is closed.
    virtual void showMessageBox(const wxString& text, const wxString& caption) = 0;
};

/// The GTK choosers, xdg-open, wx's message box; device changes come from the system's udev
/// monitor (Utils::DeviceChangeWatcher), a burst of announcements as one change.
[[nodiscard]] std::unique_ptr<DesktopServices> makeRealDesktopServices();

}  // namespace Application
