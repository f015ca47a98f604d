#pragma once
// Texts that may come from a scanned disk (file names, camera models, descriptions, paths)
// reach static texts through these functions: GTK reads "&" as a mnemonic, and a text of any
// length must not make a window wider than the screen (nor ask X11 for more than its
// 32767-pixel limit). GUI thread only.

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxStaticText;
class wxWindow;

namespace WXUtils
{

/// The work area (the display less panels and docks) of the display that shows the window,
/// else of its parent's display, else of the first display.
[[nodiscard]] wxRect displayWorkArea(const wxWindow* window);

/// The text with every control character (line breaks, tabs) as a blank: one line.
[[nodiscard]] wxString oneLine(const wxString& text);

/// The text broken into lines of at most width pixels in the window's font: at blanks where
/// possible, inside a word that is wider than a line by itself. Line breaks of the text stay.
/// When more than maxLines lines result, the text ends after maxLines lines with an ellipsis
/// and truncated is set.
[[nodiscard]] wxString wrapText(const wxWindow& window, const wxString& text, int width, int maxLines,
                                bool* truncated = nullptr);

/// Shows the text as it stands ("&" stays "&"), on one line: control characters show as
/// blanks. When maxWidth is positive and the text is wider than that in the control's font, it
/// is cut in the middle with an ellipsis and the whole text becomes the control's tooltip.
void setPlainLabel(wxStaticText* control, const wxString& text, int maxWidth);

}  // namespace WXUtils
