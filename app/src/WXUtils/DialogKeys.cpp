#include "WXUtils/DialogKeys.h"

#include <wx/dialog.h>
#include <wx/event.h>

namespace WXUtils
{

void escapePresses(wxDialog* dialog, wxWindow* button)
{
    // wx's own Escape handling would end the dialog itself after the click (for the button
    // named as its escape id): the click alone decides here.
    dialog->SetEscapeId(wxID_NONE);
    dialog->Bind(wxEVT_CHAR_HOOK, [button](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE || !button->IsShown() || !button->IsEnabled()) {
            event.Skip();
            return;
        }
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    });
}

}  // namespace WXUtils
