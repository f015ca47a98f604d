#pragma once
// The modal dialog every long operation runs behind (a scan, the save step, a backup, a wipe):
// the mode's icon, a header, a wait message, a bar with the percentage and the seconds left,
// and one Cancel button that asks the controller to stop the operation. The user cannot close
// it: the controller's periodic update feeds it figures once per second and ends it (finish)
// once the worker has ended, after which the flow goes on after runModal. Escape and the
// window manager's close do what Cancel does.
//
// Modes: "RecoverPhoto", "RecoverAV", "RecoverVideo", "RecoverFiles", "Undelete", "SaveFiles",
// "Backup", "Wipe"; each has its icon ("UI/Graphics/DialogProgress/Icon<mode>") and its texts
// ("DialogProgress.<mode>.Title/Header/WaitMessage"). GUI thread only.

#include "Translation/VariableSet.h"

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxBitmapButton;
class wxBoxSizer;
class wxEventLoopBase;
class wxGauge;
class wxStaticBitmap;
class wxStaticText;

class DialogProgress : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 10400;
    static constexpr wxWindowID kGaugeId = 10401;
    static constexpr wxWindowID kCancelId = 10402;
    /// The modal result the controller ends the dialog with.
    static constexpr int kEndCode = 4;
    /// The modal result when the step has a question for the user: the flow asks it with the
    /// dialog closed, then runs the dialog again (runModalAgain) until the step has ended.
    static constexpr int kQuestionCode = 32;

    DialogProgress();
    /// The parent, title and size are used; the id, position and style are the class's own.
    DialogProgress(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                   const wxSize& size, long style = 0);
    ~DialogProgress() override;

    void createControls();
    /// Sets the mode's icon and texts (title, header and wait message with the selected
    /// device's variables, empty when it is not listed), shows 0 % and runs modally until
    /// finish(). Answers the modal result.
    int runModal(const std::string& mode, const Translation::VariableSet& deviceVariables);
    /// Runs modally again as it was left (after a question), until finish().
    int runModalAgain();
    /// The bar and the two labels ("DialogProgress.LabelPercent" and
    /// "DialogProgress.LabelETA" with Percent and SecondsRemaining); with unreadable blocks, a
    /// third ("DialogProgress.LabelUnreadable" with ErrorBlocks), hidden while there are none.
    void updateProgress(int percent, int secondsRemaining, uint64_t unreadableBlocks = 0);
    /// What Cancel does (the controller's cancelOperation); nothing when none is set.
    void setCancelHandler(std::function<void()> handler) { FCancelHandler = std::move(handler); }
    /// Allows the close and ends the modal loop with the code, unless another modal dialog is
    /// open (above this one): ending the loop then would end that dialog's instead. Answers
    /// whether the dialog was ended; the caller tries again at its next tick when not.
    bool finish(int code = kEndCode);
    [[nodiscard]] const std::string& mode() const { return FMode; }
    /// Shows the header and the wait message wrapped to the texts column, the dialog as tall
    /// as they need (never beyond the screen), centred on its parent.
    void fitTexts(const wxString& header, const wxString& waitMessage);
    /// The border around the icon and around the right margin.
    static constexpr int kSideBorder = 15;
    /// The texts column is never narrower than this, whatever the border width.
    static constexpr int kSmallestTextWidth = 200;

    wxBoxSizer* FMainSizer = nullptr;
    wxStaticBitmap* FIcon = nullptr;
    wxStaticText* FHeader = nullptr;
    wxStaticText* FWaitMessage = nullptr;
    wxStaticText* FPercentLabel = nullptr;
    wxGauge* FGauge = nullptr;
    wxStaticText* FTimeLabel = nullptr;
    wxStaticText* FUnreadableLabel = nullptr;
    wxBitmapButton* FCancelButton = nullptr;
    wxStaticText* FCancelCaption = nullptr;
    std::string FMode;
    /// The OEM's width of the icon column and the right margin (-1 when not an integer).
    int FBorderWidth = -1;
    /// Set just before the controller ends the modal loop; every other close is vetoed.
    bool FAllowClose = false;

private:
    void onCancel(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);

    std::function<void()> FCancelHandler;

    wxDECLARE_DYNAMIC_CLASS(DialogProgress);
    wxDECLARE_EVENT_TABLE();
};
