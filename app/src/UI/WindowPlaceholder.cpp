/*
 * Builds a small frame with a header, a text and a close button, styled and translated through the
 * GUI controller. The constructor creates the controls before it styles and labels them, since
 * both steps use the control pointers. Closing by button or by title bar ends in onClose(), which
 * stores the placement that the next construction restores under the same name.
 */
#include "UI/WindowPlaceholder.h"

#include "Application/GUIController.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(WindowPlaceholder, wxFrame);

wxBEGIN_EVENT_TABLE(WindowPlaceholder, wxFrame)
    EVT_CLOSE(WindowPlaceholder::onClose)
    EVT_BUTTON(WindowPlaceholder::kButtonCloseId, WindowPlaceholder::onButtonClose)
wxEND_EVENT_TABLE()

WindowPlaceholder::WindowPlaceholder() = default;

WindowPlaceholder::WindowPlaceholder(wxWindow* parent)
    : wxFrame(parent, kWindowId, wxEmptyString, wxDefaultPosition, wxSize(400, 300),
              wxDEFAULT_FRAME_STYLE, "frame")
{
    createControls();
    updateGraphics();
    updateTexts();
    Application::GUIController::restoreWindowPlacement(this, "WindowPlaceholder");
}

WindowPlaceholder::~WindowPlaceholder() = default;

void WindowPlaceholder::createControls()
{
    FPanel = new wxPanel(this, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    FLabelHeader = new wxStaticText(FPanel, wxID_STATIC, "LabelHeader");
    FLabelText = new wxStaticText(FPanel, wxID_STATIC, "LabelText");
    FButtonClose = new wxButton(FPanel, kButtonCloseId, "ButtonClose");
    sizer->Add(FLabelHeader, 0, wxALL | wxEXPAND, 12);
    // Proportion 1 gives the text all spare height, which keeps the button at the bottom when the
    // window grows.
    sizer->Add(FLabelText, 1, wxLEFT | wxRIGHT | wxEXPAND, 12);
    sizer->Add(FButtonClose, 0, wxALL | wxALIGN_RIGHT, 12);
    FPanel->SetSizer(sizer);
}

void WindowPlaceholder::updateGraphics()
{
    Application::GUIController* controller = Application::GUIController::instance();
    controller->applyStyle(this, "Main");
    controller->applyStyle(FPanel, "Main");
    controller->applyStyle(FLabelHeader, "LabelHeader");
    controller->applyStyle(FLabelText, "LabelGeneric");
    controller->applyStyle(FButtonClose, "TextButton");
}

void WindowPlaceholder::updateTexts()
{
    Application::GUIController* controller = Application::GUIController::instance();
    const Translation::VariableSet& none = Application::Controller::noVariables();
    SetTitle(controller->translate("WindowPlaceholder.Title", none));
    FLabelHeader->SetLabel(controller->translate("WindowPlaceholder.LabelHeader", none));
    FLabelText->SetLabel(controller->translate("WindowPlaceholder.LabelText", none));
    // Wrap() puts line breaks into the current label, so it must follow each SetLabel(). The
    // starting width of 400 less two borders of 12 leaves at most 376, and 360 stays below that.
    FLabelText->Wrap(360);
    FButtonClose->SetLabel(controller->translate("WindowPlaceholder.ButtonClose", none));
    // New texts change the label sizes without a size event, so the sizer has to be run by hand.
    FPanel->Layout();
}

void WindowPlaceholder::onClose(wxCloseEvent& event)
{
    Application::GUIController::saveWindowPlacement(this, "WindowPlaceholder");
    // Lets the default handler destroy the frame; without it the window would stay open.
    event.Skip();
}

void WindowPlaceholder::onButtonClose(wxCommandEvent&) { Close(); }
