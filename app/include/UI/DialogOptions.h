#pragma once
// The options: the language of the user interface (one entry per loaded translation, the
// current one selected), the folder recovered files are saved in, and the work folder that
// keeps the files a scan finds until they are saved (chosen by the program unless the user picks
// one). Folders are picked with the desktop's folder chooser; a path too long for its field is
// shortened in the middle, the whole path is the field's tooltip. They are stored through the
// controller only when the user presses OK (4); Cancel (16) and Escape store nothing. The
// dialog has no close box; Return presses OK.
//
// GUI thread only.

#include <wx/dialog.h>

#include <string>

class wxBoxSizer;
class wxButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class DialogOptions : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 10900;
    static constexpr wxWindowID kChoiceLanguageId = 10901;
    static constexpr wxWindowID kButtonOKId = 10902;
    static constexpr wxWindowID kButtonCancelId = 10903;
    static constexpr wxWindowID kTextSaveDirId = 10904;
    static constexpr wxWindowID kButtonSaveDirId = 10905;
    static constexpr wxWindowID kTextWorkFolderId = 10906;
    static constexpr wxWindowID kButtonWorkFolderId = 10907;
    static constexpr wxWindowID kButtonWorkFolderAutomaticId = 10908;

    DialogOptions();
    /// The id, position and style are the class's own whatever is passed.
    DialogOptions(wxWindow* parent, wxWindowID id = kWindowId, const wxString& caption = "DialogOptions",
                  const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 200),
                  long style = wxCAPTION | wxTAB_TRAVERSAL);
    ~DialogOptions() override;

    void createControls();
    /// The folder the dialog holds (what OK stores): the whole path, whatever the field shows.
    [[nodiscard]] const wxString& saveDirectory() const { return FSaveDir; }
    /// The folder field is at least this wide.
    static constexpr int kFolderFieldWidth = 360;

    wxStaticText* FLabelLanguage = nullptr;
    wxChoice* FChoiceLanguage = nullptr;
    wxStaticText* FLabelSaveDir = nullptr;
    wxTextCtrl* FTextSaveDir = nullptr;
    wxButton* FButtonSaveDir = nullptr;
    wxStaticText* FLabelWorkFolder = nullptr;
    wxTextCtrl* FTextWorkFolder = nullptr;
    wxButton* FButtonWorkFolder = nullptr;
    wxButton* FButtonWorkFolderAutomatic = nullptr;
    /// The work folder OK stores; empty: chosen by the program.
    std::string FWorkFolder;
    wxButton* FButtonOK = nullptr;
    wxButton* FButtonCancel = nullptr;
    wxBoxSizer* FMainSizer = nullptr;

private:
    void onInitDialog(wxInitDialogEvent& event);
    void onChooseSaveDir(wxCommandEvent& event);
    void onChooseWorkFolder(wxCommandEvent& event);
    void onWorkFolderAutomatic(wxCommandEvent& event);
    void showWorkFolder();
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);
    /// Holds the folder and shows it in its field.
    void showSaveDirectory(const wxString& folder);
    /// Shows the text in the field, shortened in the middle to the field's width when it is
    /// longer, with the whole text as tooltip.
    static void showInField(wxTextCtrl* field, const wxString& text);

    wxString FSaveDir;

    wxDECLARE_DYNAMIC_CLASS(DialogOptions);
    wxDECLARE_EVENT_TABLE();
};
