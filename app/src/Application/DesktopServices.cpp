/*
 * Implements DesktopServices with wxWidgets dialogs and the platform's shell and device helpers,
 * and hands it out through a factory, so callers depend on the interface alone. Dialog results are
 * returned as UTF-8, with nullopt for a cancelled dialog. A device subscription lives as long as
 * the object returned by watchDeviceChanges; destroying it ends the watching.
 */
#include "Application/DesktopServices.h"

#include "Utils/DeviceChangeWatcher.h"
#include "Utils/ShellOpen.h"

#include <wx/app.h>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace Application
{
namespace
{
// The system's device monitor for one subscriber; its notifications reach the GUI thread
// through the application's CallAfter.
class WatchedDeviceChanges : public DeviceChangeSubscription, private Utils::DeviceChangeWatcherEventHandler
{
public:
    explicit WatchedDeviceChanges(DesktopServices::DeviceChangeHandler handler) : FHandler(std::move(handler))
    {
        // The watcher is given a way to post its calls to the GUI thread. If the application
        // object is already gone, the call is dropped.
        FWatcher.create([](std::function<void()> call) {
            if (wxTheApp)
                wxTheApp->CallAfter(std::move(call));
        });
        FWatcher.addHandler(this);
    }
    // Stops the watcher in the destructor body, while FHandler still exists; members are destroyed
    // only after the body.
    ~WatchedDeviceChanges() override { FWatcher.destroy(); }

private:
    void onDeviceChange(const Utils::DeviceChangeEvent& event) override
    {
        // Translates the watcher's event into the interface's own type, so subscribers need not
        // know Utils::DeviceChangeEvent.
        FHandler(DeviceChange{event.FArrived, event.FVolume, event.FMedia});
    }

    DesktopServices::DeviceChangeHandler FHandler;
    Utils::DeviceChangeWatcher FWatcher;
};

class RealDesktopServices : public DesktopServices
{
public:
    std::optional<std::string> chooseFile(wxWindow* parent, const wxString& title, const std::string& folder,
                                          const std::string& fileName, const wxString& wildcard,
                                          bool forSaving) override
    {
        // A file to open must exist, whereas a file to save may have a new name.
        const long style = forSaving ? wxFD_SAVE : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        wxFileDialog dialog(parent, title, wxString::FromUTF8(folder), wxString::FromUTF8(fileName), wildcard, style);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        // The copy is made here because the buffer returned by utf8_str() may live only until the
        // end of the statement.
        return std::string(dialog.GetPath().utf8_str());
    }

    std::optional<std::string> chooseFolder(wxWindow* parent, const wxString& title, const std::string& folder) override
    {
        wxDirDialog dialog(parent, title, wxString::FromUTF8(folder), wxDD_DEFAULT_STYLE);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return std::string(dialog.GetPath().utf8_str());
    }

    bool shellOpen(const std::string& target) override { return Utils::shellOpen(target, std::string()); }

    std::unique_ptr<DeviceChangeSubscription> watchDeviceChanges(DeviceChangeHandler handler) override
    {
        return std::make_unique<WatchedDeviceChanges>(std::move(handler));
    }

    void showMessageBox(const wxString& text, const wxString& caption) override
    {
        // There is no parent window, so the box can also be shown before a main window exists.
        wxMessageBox(text, caption, wxOK | wxCENTRE, nullptr);
    }
};
}  // namespace

std::unique_ptr<DesktopServices> makeRealDesktopServices() { return std::make_unique<RealDesktopServices>(); }

}  // namespace Application
