/*
 * Lets the user pick the interface language, the folder for saved files and the work folder in a
 * modal dialog. The constructor builds the controls with placeholder labels; the init event then
 * puts in the translated texts, the list of languages and the present folders. Both folders are
 * kept in full in FSaveDir and FWorkFolder, because their fields may show a shortened text. The
 * choose buttons change these pending values and the fields, nothing else. OK hands the language
 * and both folders to the controller, while Cancel ends the dialog without storing them.
 */
#include "UI/DialogOptions.h"

#include "Application/GUIController.h"
#include "QMApp/QMBaseController.h"
#include "Translation/Translation.h"
#include "Translation/TranslationManager.h"
#include "WXUtils/DialogKeys.h"
#include "WXUtils/TextFitting.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clntdata.h>
#include <wx/dcscreen.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <set>

// The macro makes the class creatable by name at run time, which is why a constructor without
// arguments must exist.
wxIMPLEMENT_DYNAMIC_CLASS(DialogOptions, wxDialog);

// The handlers are tied to fixed control ids, so a button created with another id would do nothing
// when pressed. The init event arrives when the dialog is about to be shown, after the constructor
// has built the controls that its handler fills.
wxBEGIN_EVENT_TABLE(DialogOptions, wxDialog)
    EVT_INIT_DIALOG(DialogOptions::onInitDialog)
    EVT_BUTTON(DialogOptions::kButtonSaveDirId, DialogOptions::onChooseSaveDir)
    EVT_BUTTON(DialogOptions::kButtonWorkFolderId, DialogOptions::onChooseWorkFolder)
    EVT_BUTTON(DialogOptions::kButtonWorkFolderAutomaticId, DialogOptions::onWorkFolderAutomatic)
    EVT_BUTTON(DialogOptions::kButtonOKId, DialogOptions::onOK)
    EVT_BUTTON(DialogOptions::kButtonCancelId, DialogOptions::onCancel)
wxEND_EVENT_TABLE()

namespace
{
/// "[de/de] German (Germany) / Deutsch (Deutschland)"; a country part only where there is one.
std::string entryText(const Translation::TranslationInfo& info)
{
    // The two country parts are tested separately, so one can appear without the other. With the
    // ID "eo", the language name "Esperanto" twice and no countries, the result is "[eo] Esperanto
    // / Esperanto".
    std::string text = "[" + info.ID + "] " + info.EnglishLanguageName;
    if (!info.EnglishCountryName.empty())
        text += " (" + info.EnglishCountryName + ")";
    text += " / " + info.LocalLanguageName;
    if (!info.LocalCountryName.empty())
        text += " (" + info.LocalCountryName + ")";
    return text;
}
}  // namespace

// Creates neither window nor controls; the constructor with arguments does both.
DialogOptions::DialogOptions() = default;

// The id, position and style arguments are ignored: the dialog uses its own window id, is centred,
// and has a caption without a close box. Parent, caption and size are used.
DialogOptions::DialogOptions(wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size,
                             long)
{
    // Command events that no handler here takes stop at the dialog instead of travelling on to the
    // parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    Create(parent, kWindowId, caption, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, "dialog");
    // Must come before the Escape key is tied to FButtonCancel, which is created in here.
    createControls();
    // Escape answers as Cancel does.
    WXUtils::escapePresses(this, FButtonCancel);
    // Fits the dialog to the placeholder labels for now; onInitDialog does it again once the
    // translated texts are in.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

// Nothing to delete by hand: the controls are children of the dialog, and the dialog owns its main
// sizer, which owns the row sizers.
DialogOptions::~DialogOptions() = default;

// Builds three rows of settings and a row of buttons. The label names given here are placeholders
// that onInitDialog replaces, so a new control needs its text and style added there as well.
void DialogOptions::createControls()
{
    FMainSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(FMainSizer);

    auto* languageRow = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(languageRow, 0, wxEXPAND | wxALL, 5);
    FLabelLanguage = new wxStaticText(this, wxID_STATIC, "LabelLanguage", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    languageRow->Add(FLabelLanguage, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Starts empty; onInitDialog adds the languages, each with its id attached.
    FChoiceLanguage = new wxChoice(this, kChoiceLanguageId, wxDefaultPosition, wxSize(200, -1), 0, nullptr, 0,
                                   wxDefaultValidator, "choice");
    languageRow->Add(FChoiceLanguage, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(folderRow, 0, wxEXPAND | wxALL, 5);
    FLabelSaveDir = new wxStaticText(this, wxID_STATIC, "LabelSaveDir", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    folderRow->Add(FLabelSaveDir, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Read-only because the text may be a shortened folder, which must not be edited or read back
    // as a path. The proportion of 1 below gives the field the spare width of its row.
    FTextSaveDir = new wxTextCtrl(this, kTextSaveDirId, wxEmptyString, wxDefaultPosition,
                                  wxSize(kFolderFieldWidth, -1), wxTE_READONLY, wxDefaultValidator, "text");
    folderRow->Add(FTextSaveDir, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonSaveDir = new wxButton(this, kButtonSaveDirId, "ButtonSaveDir", wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "button");
    folderRow->Add(FButtonSaveDir, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* workRow = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(workRow, 0, wxEXPAND | wxALL, 5);
    FLabelWorkFolder =
        new wxStaticText(this, wxID_STATIC, "LabelWorkFolder", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    workRow->Add(FLabelWorkFolder, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FTextWorkFolder = new wxTextCtrl(this, kTextWorkFolderId, wxEmptyString, wxDefaultPosition,
                                     wxSize(kFolderFieldWidth, -1), wxTE_READONLY, wxDefaultValidator, "text");
    workRow->Add(FTextWorkFolder, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonWorkFolder = new wxButton(this, kButtonWorkFolderId, "ButtonWorkFolder", wxDefaultPosition, wxDefaultSize,
                                     0, wxDefaultValidator, "button");
    workRow->Add(FButtonWorkFolder, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonWorkFolderAutomatic = new wxButton(this, kButtonWorkFolderAutomaticId, "ButtonWorkFolderAutomatic",
                                              wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    workRow->Add(FButtonWorkFolderAutomatic, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
    FButtonOK = new wxButton(this, kButtonOKId, "ButtonOK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    // Return presses OK when no other button has the focus.
    FButtonOK->SetDefault();
    buttonRow->Add(FButtonOK, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonCancel = new wxButton(this, kButtonCancelId, "ButtonCancel", wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    buttonRow->Add(FButtonCancel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// The order matters: styles first, since fonts change the size of the texts, then the texts and
// languages, then the layout, and the folders last, since they are cut to the width their fields
// have by then.
void DialogOptions::onInitDialog(wxInitDialogEvent& event)
{
    Application::GUIController* controller = Application::GUIController::instance();
    controller->applyStyle(this, "Main");
    controller->applyStyle(FLabelLanguage, "LabelHeader");
    controller->applyStyle(FLabelSaveDir, "LabelHeader");
    controller->applyStyle(FTextSaveDir, "LabelGeneric");
    controller->applyStyle(FLabelWorkFolder, "LabelHeader");
    controller->applyStyle(FTextWorkFolder, "LabelGeneric");
    for (wxButton* button : {FButtonOK, FButtonCancel, FButtonSaveDir, FButtonWorkFolder, FButtonWorkFolderAutomatic})
        controller->applyStyle(button, "TextButton");

    const auto text = [controller](const char* key) {
        return wxString(controller->translate(key, Application::Controller::noVariables()));
    };
    SetTitle(text("DialogOptions.Title"));
    FLabelLanguage->SetLabel(text("DialogOptions.LabelLanguage"));
    FLabelSaveDir->SetLabel(text("DialogOptions.LabelSaveDir"));
    FButtonSaveDir->SetLabel(text("DialogOptions.ButtonSaveDir"));
    FLabelWorkFolder->SetLabel(text("DialogOptions.LabelWorkFolder"));
    FButtonWorkFolder->SetLabel(text("DialogOptions.ButtonWorkFolder"));
    FButtonWorkFolderAutomatic->SetLabel(text("DialogOptions.ButtonWorkFolderAutomatic"));
    FButtonOK->SetLabel(text("DialogOptions.ButtonOK"));
    FButtonCancel->SetLabel(text("DialogOptions.ButtonCancel"));

    // Keeps a second init event from listing the languages twice. It also deletes the id objects
    // attached to the old entries.
    FChoiceLanguage->Clear();
    // Without a manager the list stays empty, and onOK then leaves the language as it is.
    if (const Translation::TranslationManager* manager = controller->getTranslationManager()) {
        const std::string current = manager->currentLanguage();
        // Byte order of the ids: a language alone comes right before its countries.
        std::set<std::string> ids;
        manager->getTranslationIDs(ids);
        for (const std::string& id : ids) {
            const Translation::Translation* translation = manager->findTranslation(id);
            if (!translation)
                continue;
            // The choice takes ownership of the client data and deletes it with the entry. The
            // index comes from Append rather than from a counter, so skipped ids do not shift the
            // selection. onOK reads the id back from here, not from the visible text.
            const int index = FChoiceLanguage->Append(wxString::FromUTF8(entryText(translation->info())),
                                                      new wxStringClientData(wxString::FromUTF8(id)));
            if (id == current)
                FChoiceLanguage->SetSelection(index);
        }
    }
    // The texts are in: the dialog takes the size they need (no control over another), then
    // the folders are fitted into their fields.
    FMainSizer->SetSizeHints(this);
    Layout();
    Centre(wxBOTH);
    // Both folders are read from the controller at every init event, so choices that were
    // cancelled earlier do not come back.
    showSaveDirectory(wxString::FromUTF8(QMApp::QMBaseController::instance()->getSaveDirectory()));
    FWorkFolder = QMApp::QMBaseController::instance()->getWorkFolder();
    showWorkFolder();
    // Cuts the folders again from the full values in the members; working from the field's text
    // would shorten an already shortened path.
    WXUtils::refitWhenShown(this, [this] {
        showSaveDirectory(FSaveDir);
        showWorkFolder();
    });
    // Lets the default handling of the init event run too.
    event.Skip();
}

// Keeps the full folder before showing it, since onOK stores FSaveDir and not what the field
// displays.
void DialogOptions::showSaveDirectory(const wxString& folder)
{
    FSaveDir = folder;
    showInField(FTextSaveDir, folder);
}

// An empty FWorkFolder means the automatic choice, and the field then shows the translated word
// for it instead of a path.
void DialogOptions::showWorkFolder()
{
    showInField(FTextWorkFolder, FWorkFolder.empty()
                                     ? wxString(Application::GUIController::instance()->translate(
                                           "DialogOptions.WorkFolderAutomatic", Application::Controller::noVariables()))
                                     : wxString::FromUTF8(FWorkFolder));
}

// Shortens the folder in the middle, so that its start and its last part stay readable, and puts
// the full text in the tooltip.
void DialogOptions::showInField(wxTextCtrl* field, const wxString& folder)
{
    // Room the entry keeps inside its frame, around the text.
    constexpr int kFieldPadding = 24;
    field->SetToolTip(folder);
    // Measured in the field's font on the screen: the field may not be on it yet.
    wxScreenDC dc;
    dc.SetFont(field->GetFont());
    // A field 300 pixels wide inside leaves 276 for the text. One of 50 would leave 26, so the
    // lower limit of 40 applies.
    const int width = std::max(40, field->GetClientSize().GetWidth() - kFieldPadding);
    // ChangeValue sends no text event, unlike SetValue. Without flags, "&" in a folder name counts
    // as an ordinary character.
    field->ChangeValue(wxControl::Ellipsize(folder, dc, wxELLIPSIZE_MIDDLE, width, wxELLIPSIZE_FLAGS_NONE));
}

// The chooser starts at the pending folder, or gets an empty string while the choice is automatic.
// No result or an empty one changes nothing; an empty one would otherwise switch to automatic.
void DialogOptions::onChooseWorkFolder(wxCommandEvent&)
{
    Application::GUIController* controller = Application::GUIController::instance();
    const std::optional<std::string> folder = controller->desktop().chooseFolder(
        this,
        wxString(controller->translate("DialogOptions.WorkFolderDialogTitle", Application::Controller::noVariables())),
        FWorkFolder);
    if (folder && !folder->empty()) {
        FWorkFolder = *folder;
        showWorkFolder();
    }
}

// Clearing the pending folder is the whole switch; it takes effect when OK stores the empty
// string.
void DialogOptions::onWorkFolderAutomatic(wxCommandEvent&)
{
    FWorkFolder.clear();
    showWorkFolder();
}

// Changes the pending folder alone. The member is turned into UTF-8 for the chooser, and the
// answer is turned back.
void DialogOptions::onChooseSaveDir(wxCommandEvent&)
{
    Application::GUIController* controller = Application::GUIController::instance();
    const std::optional<std::string> folder = controller->desktop().chooseFolder(
        this, wxString(controller->translate("DialogOptions.SaveDirDialogTitle", Application::Controller::noVariables())),
        std::string(FSaveDir.utf8_str()));
    if (folder && !folder->empty())
        showSaveDirectory(wxString::FromUTF8(*folder));
}

// Everything is stored before EndModal, so the new settings are in place when ShowModal returns to
// the caller.
void DialogOptions::onOK(wxCommandEvent&)
{
    QMApp::QMBaseController* controller = QMApp::QMBaseController::instance();
    // Without a selection (no translation was current) only the folder is stored.
    const int selection = FChoiceLanguage->GetSelection();
    if (selection != wxNOT_FOUND) {
        if (const auto* id = dynamic_cast<const wxStringClientData*>(FChoiceLanguage->GetClientObject(selection)))
            controller->setLanguage(std::string(id->GetData().utf8_str()));
    }
    QMApp::QMBaseController::setSaveDirectory(std::string(FSaveDir.utf8_str()));
    QMApp::QMBaseController::setWorkFolder(FWorkFolder);
    EndModal(4);
}

// Pending values are dropped. The result 16 differs from the 4 of onOK, so the caller can tell the
// two apart.
void DialogOptions::onCancel(wxCommandEvent&) { EndModal(16); }
