#pragma once
// What is known of one found file: its name as the header and one row per property (a label
// and a value, worded by the controller from the file's information), and a Close button that
// ends it with 4. Names and values may come from the scanned disk: they show as they stand
// ("&" included), and a value too wide for the screen is cut in the middle, with the whole
// text as its tooltip, so the dialog never grows wider than the screen.
//
// WindowProperties is an empty dialog shell of the same family; the program never creates it.
//
// GUI thread only.

#include <wx/dialog.h>

#include <string>
#include <utility>
#include <vector>

class wxBoxSizer;
class wxButton;
class wxFlexGridSizer;
class wxStaticText;

namespace FileInf
{
class FileInformation;
}
namespace QMApp
{
class ScanResultItem;
}

class DialogProperties : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 10700;
    static constexpr wxWindowID kButtonCloseId = 10701;

    /// Rows as the controller words them: (label, value).
    using Rows = std::vector<std::pair<std::wstring, std::wstring>>;

    DialogProperties();
    /// The id, position and style are the class's own whatever is passed.
    DialogProperties(wxWindow* parent, wxWindowID id = kWindowId, const wxString& caption = "DialogProperties",
                     const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 200),
                     long style = wxCAPTION | wxTAB_TRAVERSAL);
    ~DialogProperties() override;

    void createControls();

    /// Shows the item's properties, as the controller words them from its file information,
    /// under its target file name; returns when the dialog is closed. Once per dialog.
    void showItem(const QMApp::ScanResultItem& item);
    /// The same for a file's name and information.
    void showFile(const std::string& targetFileName, const FileInf::FileInformation& information);
    /// The same with rows worded already.
    void showRows(const std::string& targetFileName, const Rows& rows);

    wxStaticText* FLabelHeader = nullptr;
    wxFlexGridSizer* FPropertySizer = nullptr;
    wxButton* FButtonClose = nullptr;
    wxBoxSizer* FMainSizer = nullptr;

private:
    void onClose(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(DialogProperties);
    wxDECLARE_EVENT_TABLE();
};

class WindowProperties : public wxDialog
{
public:
    WindowProperties();
    WindowProperties(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize, long style = wxCAPTION | wxTAB_TRAVERSAL);

    wxBoxSizer* FMainSizer = nullptr;

private:
    wxDECLARE_DYNAMIC_CLASS(WindowProperties);
};
