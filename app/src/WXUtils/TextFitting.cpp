#include "WXUtils/TextFitting.h"

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace WXUtils
{
namespace
{
const wchar_t kEllipsis[] = L"\u2026";

/// Breaks one paragraph (no line break in it) into lines of at most width pixels.
void wrapParagraph(wxDC& dc, const wxString& paragraph, int width, std::vector<wxString>& lines)
{
    if (paragraph.empty()) {
        lines.emplace_back();
        return;
    }
    // One measurement of the whole paragraph: extents[i] is the width of its first i+1
    // characters, so a 64 KiB text costs one layout, not one per character.
    wxArrayInt extents;
    if (!dc.GetPartialTextExtents(paragraph, extents) || extents.size() != paragraph.length()) {
        lines.push_back(paragraph);
        return;
    }
    const size_t length = paragraph.length();
    size_t start = 0;
    while (start < length) {
        const int base = start == 0 ? 0 : extents[start - 1];
        size_t end = start;
        size_t lastBlank = wxString::npos;
        while (end < length && extents[end] - base <= width) {
            if (paragraph[end] == ' ')
                lastBlank = end;
            ++end;
        }
        if (end == length) {
            lines.push_back(paragraph.Mid(start));
            break;
        }
        if (paragraph[end] == ' ') {
            // The blank that does not fit ends the line and is dropped.
            lines.push_back(paragraph.Mid(start, end - start));
            start = end + 1;
        } else if (lastBlank != wxString::npos && lastBlank > start) {
            lines.push_back(paragraph.Mid(start, lastBlank - start));
            start = lastBlank + 1;
        } else {
            // A word wider than a line by itself is broken where the line is full (at least
            // one character per line, however narrow the width).
            const size_t cut = std::max(end, start + 1);
            lines.push_back(paragraph.Mid(start, cut - start));
            start = cut;
        }
    }
}
}  // namespace

wxRect displayWorkArea(const wxWindow* window)
{
    int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    if (index == wxNOT_FOUND && window && window->GetParent())
        index = wxDisplay::GetFromWindow(window->GetParent());
    if (index == wxNOT_FOUND || static_cast<unsigned>(index) >= wxDisplay::GetCount())
        index = 0;
    return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

wxString oneLine(const wxString& text)
{
    wxString line(text);
    for (auto it = line.begin(); it != line.end(); ++it)
        if (static_cast<wxUniChar>(*it).GetValue() < 0x20 || *it == wxUniChar(0x7F))
            *it = ' ';
    return line;
}

wxString wrapText(const wxWindow& window, const wxString& text, int width, int maxLines, bool* truncated)
{
    width = std::max(width, 1);
    maxLines = std::max(maxLines, 1);
    wxScreenDC dc;
    dc.SetFont(window.GetFont());
    std::vector<wxString> lines;
    wxString paragraph;
    for (wxUniChar c : text) {
        if (c == '\n') {
            wrapParagraph(dc, paragraph, width, lines);
            paragraph.clear();
        } else if (c != '\r') {
            paragraph += c.GetValue() < 0x20 ? wxUniChar(' ') : c;
        }
        if (lines.size() > static_cast<size_t>(maxLines))
            break;
    }
    // A final line break starts no empty line.
    if (lines.size() <= static_cast<size_t>(maxLines) && (!paragraph.empty() || lines.empty()))
        wrapParagraph(dc, paragraph, width, lines);
    const bool cut = lines.size() > static_cast<size_t>(maxLines);
    if (truncated)
        *truncated = cut;
    if (cut) {
        lines.resize(static_cast<size_t>(maxLines));
        wxString& last = lines.back();
        while (!last.empty() && dc.GetTextExtent(last + kEllipsis).x > width)
            last.RemoveLast();
        last += kEllipsis;
    }
    wxString wrapped;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != 0)
            wrapped += '\n';
        wrapped += lines[i];
    }
    return wrapped;
}

wxSize textSize(const wxWindow& window, const wxString& text)
{
    wxScreenDC dc;
    dc.SetFont(window.GetFont());
    wxCoord width = 0;
    wxCoord height = 0;
    dc.GetMultiLineTextExtent(text, &width, &height);
    // GTK adds a pixel against needless wrapping, and rounds every line up.
    return wxSize(width + 2, height + 1);
}

bool setWrappedLabel(wxStaticText* control, const wxString& text, int width, int maxLines, bool wide)
{
    bool truncated = false;
    const wxString wrapped = wrapText(*control, text, width, maxLines, &truncated);
    control->SetLabel(wxControl::EscapeMnemonics(wrapped));
    if (truncated)
        control->SetToolTip(text);
    else
        control->UnsetToolTip();
    wxSize size = textSize(*control, wrapped);
    if (wide)
        size.x = std::max(size.x, width);
    control->SetMinSize(size);
    control->InvalidateBestSize();
    return truncated;
}

namespace
{
void invalidateBestSizes(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        child->InvalidateBestSize();
        invalidateBestSizes(child);
    }
}
}  // namespace

void refitWhenShown(wxTopLevelWindow* window, std::function<void()> then)
{
    window->CallAfter([window, then = std::move(then)] {
        if (window->GetSizer()) {
            invalidateBestSizes(window);
            window->Layout();
            const wxSize fitted = window->GetSizer()->ComputeFittingWindowSize(window);
            const wxSize present = window->GetSize();
            const wxRect screen = displayWorkArea(window);
            const wxSize size(std::min(std::max(present.x, fitted.x), screen.width),
                              std::min(std::max(present.y, fitted.y), screen.height));
            if (size != present) {
                window->SetSize(size);
                window->Centre(wxBOTH);
            }
            window->Layout();
        }
        if (then)
            then();
    });
}

void setPlainLabel(wxStaticText* control, const wxString& text, int maxWidth)
{
    wxString shown = oneLine(text);
    control->UnsetToolTip();
    if (maxWidth > 0) {
        wxClientDC dc(control);
        dc.SetFont(control->GetFont());
        if (dc.GetTextExtent(shown).x > maxWidth) {
            shown = wxControl::Ellipsize(shown, dc, wxELLIPSIZE_MIDDLE, maxWidth, wxELLIPSIZE_FLAGS_NONE);
            control->SetToolTip(text);
        }
    }
    control->SetLabel(wxControl::EscapeMnemonics(shown));
}

}  // namespace WXUtils
