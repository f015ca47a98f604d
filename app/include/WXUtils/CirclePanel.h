#pragma once
// A panel that draws a filled circle with a ring around it, its colours and thicknesses set
// by the OEM style code. Creatable by class name ("WXUtils::CirclePanel"). GUI thread only.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/panel.h>

#include <cstdint>

namespace WXUtils
{

class CirclePanel : public wxPanel
{
public:
    CirclePanel() = default;
    ~CirclePanel() override;

    /// Each setter stores a changed value and invalidates the drawing; an equal value does
    /// nothing.
    void setRingThickness(int32_t thickness);
    void setBorderThickness(int32_t thickness);
    void setRingColor(const wxColour& colour);
    void setCircleColor(const wxColour& colour);
    /// Queues one redraw (later, on the GUI thread) unless one is queued already.
    void invalidate();

    [[nodiscard]] bool isRedrawPending() const { return FRedrawPending; }
    [[nodiscard]] const wxBitmap& getCachedImage() const { return FCachedImage; }
    /// Renders the panel into the cached image when its size changed or it was invalidated.
    void render();

    bool FRedrawPending = false;
    wxBitmap FCachedImage;
    int32_t FRingThickness = 10;
    int32_t FBorderThickness = 4;
    wxColour FRingColor{255, 0, 0};
    wxColour FCircleColor{0, 0, 0};
    double FStartAngle = 0.0;
    double FEndAngle = 6.283185307179586;

private:
    void onEraseBackground(wxEraseEvent& event);

    wxDECLARE_DYNAMIC_CLASS(CirclePanel);
    wxDECLARE_EVENT_TABLE();
};

}  // namespace WXUtils
