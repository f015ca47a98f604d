/*
 * Shows the properties of one file as a two-column table of labels and values in a modal dialog.
 * showItem takes name and information from a scan result, showFile has the controller turn the
 * information into rows, and showRows builds the table and blocks until Close is pressed. Texts
 * are fitted to the screen before the dialog gets its final size. A second, simpler dialog class
 * has just an empty vertical sizer.
 */
#include "UI/DialogProperties.h"

#include "Application/GUIController.h"
#include "QMApp/QMBaseController.h"
#include "QMApp/ScanResultItem.h"
#include "Translation/VariableSet.h"
#include "WXUtils/DialogKeys.h"
#include "WXUtils/TextFitting.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

// Both classes can be created by name at run time, so each needs its constructor without
// arguments.
wxIMPLEMENT_DYNAMIC_CLASS(DialogProperties, wxDialog);
wxIMPLEMENT_DYNAMIC_CLASS(WindowProperties, wxDialog);

wxBEGIN_EVENT_TABLE(DialogProperties, wxDialog)
    EVT_BUTTON(DialogProperties::kButtonCloseId, DialogProperties::onClose)
wxEND_EVENT_TABLE()

namespace
{
// Room beside the rows' text: the borders of the cells and the sizer, the window frame.
constexpr int kFrameMargin = 60;
}  // namespace

DialogProperties::DialogProperties() = default;

// Uses parent, caption and size; id, position and style are replaced by fixed values. The size
// counts as a minimum, which showRows may exceed.
DialogProperties::DialogProperties(wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&,
                                   const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    Create(parent, kWindowId, caption, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, "dialog");
    createControls();
    // Escape closes it as its one button does.
    WXUtils::escapePresses(this, FButtonClose);
    Centre(wxBOTH);
}

DialogProperties::~DialogProperties() = default;

// The table stays empty here, and the header and button carry placeholder texts until showRows
// sets them.
void DialogProperties::createControls()
{
    FMainSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(FMainSizer);
    FLabelHeader = new wxStaticText(this, wxID_STATIC, "LabelHeader", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE,
                                    "staticText");
    FMainSizer->Add(FLabelHeader, 0, wxEXPAND | wxALL, 5);
    // Zero rows lets the grid grow as cells are added. The second column, with the values, takes
    // the spare width.
    FPropertySizer = new wxFlexGridSizer(0, 2, 0, 0);
    FPropertySizer->AddGrowableCol(1);
    FMainSizer->Add(FPropertySizer, 1, wxEXPAND | wxALL, 5);
    FButtonClose = new wxButton(this, kButtonCloseId, "ButtonClose", wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    FMainSizer->Add(FButtonClose, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

// Returns when the user has closed the dialog, as do showFile and showRows.
void DialogProperties::showItem(const QMApp::ScanResultItem& item)
{
    showFile(item.getTargetFileName(), item.getFileInformation());
}

void DialogProperties::showFile(const std::string& targetFileName, const FileInf::FileInformation& information)
{
    Rows rows;
    QMApp::QMBaseController::instance()->getItemProperties(information, rows);
    showRows(targetFileName, rows);
}

// Styles are applied before texts are measured, because the font decides how wide they are. The
// labels and values are made first and join the grid once their widths are settled.
void DialogProperties::showRows(const std::string& targetFileName, const Rows& rows)
{
    Application::GUIController* controller = Application::GUIController::instance();
    controller->applyStyle(this, "Main");
    controller->applyStyle(FButtonClose, "TextButton");
    controller->applyStyle(FLabelHeader, "LabelHeader");

    const int screenWidth = WXUtils::displayWorkArea(this).width;
    // A file name can be very long, so the header is limited to the screen width less the margin.
    WXUtils::setPlainLabel(FLabelHeader, wxString::FromUTF8(targetFileName), screenWidth - kFrameMargin);
    FButtonClose->SetLabel(controller->translate("DialogProperties.ButtonClose", Application::Controller::noVariables()));
    Translation::VariableSet variables;
    variables.set("Filename", targetFileName);
    SetTitle(controller->translate("DialogProperties.Title", variables));

    // Labels first, so that the values get the width the widest label leaves on the screen.
    std::vector<std::pair<wxStaticText*, wxStaticText*>> cells;
    int labelWidth = 0;
    for (const auto& [label, value] : rows) {
        auto* labelText = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "staticText");
        controller->applyStyle(labelText, "LabelProperty");
        // Limited to half the screen, so that one long label cannot take the room of the values.
        WXUtils::setPlainLabel(labelText, wxString(label), screenWidth / 2);
        // Measured after style and text are set; the widest label decides what is left for the
        // values.
        labelWidth = std::max(labelWidth, labelText->GetBestSize().x);
        auto* valueText = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "staticText");
        controller->applyStyle(valueText, "LabelProperty");
        cells.emplace_back(labelText, valueText);
    }
    // On a screen 1920 wide with a widest label of 200, the values get 1920 - 200 - 60 = 1660
    // pixels. The lower limit of 1 keeps the width positive on a very narrow screen.
    const int valueWidth = std::max(1, screenWidth - labelWidth - kFrameMargin);
    for (size_t row = 0; row < rows.size(); ++row) {
        WXUtils::setPlainLabel(cells[row].second, wxString(rows[row].second), valueWidth);
        // The grid fills from left to right, so label and value must be added in this order to
        // share a row.
        FPropertySizer->Add(cells[row].first, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        FPropertySizer->Add(cells[row].second, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }

    // At least the size asked for, larger when the rows need it, never wider than the screen.
    const wxSize present = GetSize();
    SetMinSize(present);
    Fit();
    const wxSize fitted = GetSize();
    // With a present width of 500, rows that need 2100 and a screen of 1920, the dialog becomes
    // 1920 wide; rows that need 400 leave it at 500.
    SetSize(wxDefaultCoord, wxDefaultCoord, std::min(std::max(present.x, fitted.x), screenWidth),
            std::max(present.y, fitted.y), wxSIZE_USE_EXISTING);
    Centre(wxBOTH);
    WXUtils::refitWhenShown(this);
    ShowModal();
}

// Ends the loop that showRows waits in; the result 4 is not used there.
void DialogProperties::onClose(wxCommandEvent&) { EndModal(4); }

WindowProperties::WindowProperties() = default;

// Passes its arguments to the base class unchanged, unlike DialogProperties, so id, position and
// style are the caller's choice.
WindowProperties::WindowProperties(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                                   const wxSize& size, long style)
    : wxDialog(parent, id, caption, position, size, style, "dialog")
{
    FMainSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(FMainSizer);
}
