#pragma once
// The most-derived controller, the one object the program creates: it completes the start-up
// with the wizard on screen, links the controller chain to the wizard, and decides how the
// program returns to the wizard and how it ends. It also holds the small commands the windows
// and key chords call: help, the drive tool, the options, the hard-disk switch, the message
// box, the device rescan behind the scanning dialog.
//
// The application object constructs it and then calls initialize(); tests do the same with a
// scripted desktop put in place between the two. GUI thread only.

#include "QMApp/QMBaseController.h"

#include <string>

class WindowSetup;
class wxWindow;

/// The layer KXController builds on.
using KXControllerBase = QMApp::QMBaseController;

class KXController : public KXControllerBase
{
public:
    /// Flow modes chosen in the wizard.
    enum EMode : int
    {
        kModePhotos = 0,
        kModeAudioVideo = 1,
        kModeVideo = 2,
        kModeAllFiles = 3,
        kModeBackup = 4,
        kModeWipe = 5,
        kModeUndelete = 6,
    };
    /// The drive tool started by the mode page's wipe button when the OEM asks for it.
    static constexpr const char* kDriveToolName = "Driveward";

    KXController();
    ~KXController() override;

    /// The process's controller, or null before construction and after destruction.
    [[nodiscard]] static KXController* instance();

    /// The base start-up, the search folders, "ProductID", the wizard (shown after the
    /// agreement), the splash and the chords "Options" (Ctrl+O) and "ToggleHDD" (H).
    void initialize() override;
    [[nodiscard]] bool isMainWindowShown() override;
    void handleKeySequence(const std::string& name) override;

    /// The end-user agreement step: true to go on.
    bool showAgreement();
    /// Destroys the windows that are not shown and leaves the main loop.
    void exitApplication();
    /// Without a results window on screen: ends the program.
    void returnToWizard();
    /// The wizard goes back to its first page at its next idle event.
    void resetWizardPage();
    /// The device rescan inside the modal scanning dialog.
    void rescanDevices() override;
    /// The rescan itself, without the dialog.
    void rescanDevicesNow();

    /// The message box: the buttons are the flags 2 Yes, 4 OK, 8 No, 16 Cancel (128 puts the
    /// focus on No); answers the pressed button's flag.
    virtual int showMessage(const std::wstring& text, const std::wstring& caption, int buttons, wxWindow* parent);
    /// Opens the help address ("Generic.HelpURL" translated, else "Settings/HelpURL") with the
    /// desktop's application; path variables in it are expanded.
    void openHelp();
    /// The help address openHelp opens; empty when there is none.
    [[nodiscard]] std::string helpAddress();
    /// Starts the drive tool found in the search folders; nothing when it is not there.
    void launchDriveTool();
    /// The options dialog, modal over the window on top; afterwards the open windows renew
    /// their texts, since OK may have changed the language.
    void showOptions();
    /// Flips the user value "ShowAllDevices" and lets a shown device page rescan.
    void toggleHardDisks();

    /// Start on the device page: the flow of the mode runs at the next idle event.
    void requestPendingAction();
    [[nodiscard]] bool isActionPending() const { return FActionPending; }

    [[nodiscard]] int getMode() const { return FMode; }
    void setMode(int mode) { FMode = mode; }
    [[nodiscard]] WindowSetup* getSetupWindow() const { return FSetupWindow; }
    /// An OEM boolean: true only for a bool value that is true (a missing one raises
    /// OEM::OEMError).
    [[nodiscard]] bool oemFlag(const std::string& path);

protected:
    /// Appends a search folder unless it is empty or already listed.
    void addSearchFolderOnce(const std::string& folder);

    int FMode = 0;
    bool FActionPending = false;
    bool FPromptShown = false;
    bool FMainWindowShown = false;
    WindowSetup* FSetupWindow = nullptr;
};
