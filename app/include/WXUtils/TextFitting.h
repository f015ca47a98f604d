#pragma once
// Texts that may come from a scanned disk (file names, camera models, descriptions, paths)
// reach static texts through these functions: GTK reads "&" as a mnemonic, and a text of any
// length must not make a window wider than the screen (nor ask X11 for more than its
// 32767-pixel limit). GUI thread only.

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>

class wxStaticText;
class wxTopLevelWindow;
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

/// The size a static text needs to show the text (lines separated by line breaks) in the
/// window's font. Measured here rather than asked of the toolkit: GTK measures a label in the
/// default font until its window has been on the screen, so a window laid out before it is
/// shown would cut a text in a larger font.
[[nodiscard]] wxSize textSize(const wxWindow& window, const wxString& text);

/// Shows the text wrapped to the width (wrapText, at most maxLines lines, the whole text as
/// tooltip when it had more) as it stands ("&" stays "&"), and makes the text's size the
/// control's smallest size, at least width wide when wide is set. Answers whether lines were
/// left out.
bool setWrappedLabel(wxStaticText* control, const wxString& text, int width, int maxLines, bool wide = false);

/// Lays the window out once more as soon as it is on the screen, where GTK measures every
/// control in its own font (before, in the default one, so a label in a larger font would be
/// cut and the control beside it covered): the window grows to what its sizer now asks,
/// within the work area, and is centred on its parent again; then runs then (for what
/// depends on the final sizes).
void refitWhenShown(wxTopLevelWindow* window, std::function<void()> then = {});

/// Shows the text as it stands ("&" stays "&"), on one line: control characters show as
/// blanks. When maxWidth is positive and the text is wider than that in the control's font, it
/// is cut in the middle with an ellipsis and the whole text becomes the control's tooltip.
void setPlainLabel(wxStaticText* control, const wxString& text, int maxWidth);

}  // namespace WXUtils
