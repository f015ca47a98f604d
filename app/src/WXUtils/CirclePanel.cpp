/*
 * Draws a filled disc with a ring arc on it, from a cached bitmap. A setter that sees a real
 * change calls invalidate(), which queues one cache drop and refresh. The erase event that follows
 * reaches onEraseBackground(), where render() rebuilds the bitmap if needed before it is copied to
 * the screen.
 */
#include "WXUtils/CirclePanel.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

// Registered under the qualified name, so the class can be created by that name.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::CirclePanel, wxPanel);

wxBEGIN_EVENT_TABLE(WXUtils::CirclePanel, wxPanel)
    EVT_ERASE_BACKGROUND(WXUtils::CirclePanel::onEraseBackground)
wxEND_EVENT_TABLE()

namespace WXUtils
{

CirclePanel::~CirclePanel() = default;

namespace
{
bool sameColour(const wxColour& a, const wxColour& b)
{
    // Two invalid colours count as equal, and an invalid one never equals a valid one; channels
    // are compared only when both are valid.
    return a.IsOk() == b.IsOk() && (!a.IsOk() || (a.Red() == b.Red() && a.Green() == b.Green() &&
                                                  a.Blue() == b.Blue() && a.Alpha() == b.Alpha()));
}
}  // namespace

void CirclePanel::setRingThickness(int32_t thickness)
{
    if (thickness == FRingThickness)
        return;
    FRingThickness = thickness;
    invalidate();
}

void CirclePanel::setBorderThickness(int32_t thickness)
{
    if (thickness == FBorderThickness)
        return;
    FBorderThickness = thickness;
    invalidate();
}

void CirclePanel::setRingColor(const wxColour& colour)
{
    if (sameColour(colour, FRingColor))
        return;
    FRingColor = colour;
    invalidate();
}

void CirclePanel::setCircleColor(const wxColour& colour)
{
    if (sameColour(colour, FCircleColor))
        return;
    FCircleColor = colour;
    invalidate();
}

void CirclePanel::invalidate()
{
    // Several setters called in one handler share a single redraw: the flag stays set until the
    // queued call runs.
    if (FRedrawPending)
        return;
    FRedrawPending = true;
    // Queued on this panel: a panel destroyed first takes the call with it.
    CallAfter([this] {
        FRedrawPending = false;
        FCachedImage = wxNullBitmap;
        Refresh(true);
    });
}

void CirclePanel::render()
{
    const wxSize client = GetClientSize();
    // A resize needs no invalidate(), since the cached size then no longer matches.
    if (FCachedImage.IsOk() && FCachedImage.GetSize() == client)
        return;
    const int w = std::max(client.x, 1);
    const int h = std::max(client.y, 1);
    FCachedImage = wxBitmap(w, h, 24);
    wxMemoryDC memory(FCachedImage);
    const wxColour background = GetBackgroundColour();
    memory.SetPen(wxPen(background, 1));
    memory.SetBrush(wxBrush(background));
    memory.DrawRectangle(0, 0, w, h);

    // One pixel stays free on each side. A 102 by 82 panel gives w2 = 100, h2 = 80, centre (51,
    // 41), d = 80 and r = 40; with border 4 and ring 10, r1 = 36 and r2 = 26.
    const double w2 = w - 2.0;
    const double h2 = h - 2.0;
    const double cx = w2 / 2 + 1;
    const double cy = h2 / 2 + 1;
    const double d = std::min(w2, h2);
    const double r = d / 2;
    const double r1 = r - FBorderThickness;
    const double r2 = r1 - FRingThickness;
    std::unique_ptr<wxGraphicsContext> context(wxGraphicsContext::Create(memory));
    if (context) {
        context->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        context->SetInterpolationQuality(wxINTERPOLATION_BEST);
        context->SetPen(wxPen(FCircleColor, 1));
        context->SetBrush(wxBrush(FCircleColor));
        context->DrawEllipse(cx - r, cy - r, d, d);
        context->SetPen(wxPen(FRingColor, 1));
        context->SetBrush(wxBrush(FRingColor));
        wxGraphicsPath path = context->CreatePath();
        path.AddArc(cx, cy, r1, FStartAngle, FEndAngle, true);
        // The inner arc runs back the other way, so the two arcs and their joining lines enclose a
        // band instead of a pie slice.
        path.AddArc(cx, cy, r2, FEndAngle, FStartAngle, false);
        path.CloseSubpath();
        context->FillPath(path, wxODDEVEN_RULE);
    }
    memory.SelectObject(wxNullBitmap);
}

void CirclePanel::onEraseBackground(wxEraseEvent& event)
{
    render();
    if (wxDC* dc = event.GetDC())
        dc->DrawBitmap(FCachedImage, 0, 0, false);
    else
        wxClientDC(this).DrawBitmap(FCachedImage, 0, 0, false);
}

}  // namespace WXUtils
