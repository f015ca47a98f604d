#pragma once
// Escape in the program's dialogs: it presses the dialog's button that backs out (Cancel, No,
// Close), exactly as a click would, so the dialog's own handler decides what that means (a
// progress dialog asks the operation to stop and stays open until it has). GUI thread only.

class wxDialog;
class wxWindow;

namespace WXUtils
{

/// From now on Escape in the dialog clicks the button (when it is shown and enabled); other
/// keys go on as before. Once per dialog.
void escapePresses(wxDialog* dialog, wxWindow* button);

}  // namespace WXUtils
