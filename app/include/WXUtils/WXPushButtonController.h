#pragma once
// Gives one bitmap button its skin: four state images from an OEM group with the button's
// label drawn into each in a state colour, and a pushed look of its own while the left mouse
// button is held on it (the pushing image for every state but the disabled one). The page
// that owns the button owns the controller as a member, so the controller goes before the
// button and detaches itself then.
//
// The composites are rebuilt only when images or label change; a push only reassigns them.
// GUI thread only.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/string.h>

#include <cstdint>

class wxBitmapButton;

namespace OEM
{
class Group;
}

namespace WXUtils
{

/// Draws the text into the bitmap at (x, y) in the colour and font: the bitmap is copied onto
/// black, the text drawn over it, and a 32-bit bitmap keeps its alpha pixel for pixel.
void drawTextOnBitmap(wxBitmap& bitmap, const wxColour& colour, int x, int y, const wxString& text,
                      const wxFont& font);

class WXPushButtonController : public wxEvtHandler
{
public:
    WXPushButtonController() = default;
    ~WXPushButtonController() override;
    WXPushButtonController(const WXPushButtonController&) = delete;
    WXPushButtonController& operator=(const WXPushButtonController&) = delete;

    /// "Default", "Normal", "Hover", "Pushing", "Disabled", the four "...TextColor" values
    /// and "TextCenterX"/"TextCenterY"; every key is optional (an image falls back to
    /// "Default", a colour to its default, the centre to the middle of the normal image).
    void initFromOEM(const OEM::Group& group);
    void setImages(wxBitmap normal, wxBitmap hover, wxBitmap pushing, wxBitmap disabled, const wxColour& normalText,
                   const wxColour& hoverText, const wxColour& pushingText, const wxColour& disabledText, int centerX,
                   int centerY);
    /// Detaches from the button held so far and attaches to this one (null: none).
    void setButton(wxBitmapButton* button);
    void setLabel(const wxString& label);
    /// Rebuilds the composites when needed and gives them to the button's states.
    void update();

    [[nodiscard]] bool isPushed() const { return FPushed; }
    [[nodiscard]] const wxBitmap& normalComposite() const { return FNormalComposite; }
    [[nodiscard]] const wxBitmap& hoverComposite() const { return FHoverComposite; }
    [[nodiscard]] const wxBitmap& pushingComposite() const { return FPushingComposite; }
    [[nodiscard]] const wxBitmap& disabledComposite() const { return FDisabledComposite; }
    [[nodiscard]] const wxColour& hoverTextColor() const { return FHoverTextColor; }
    [[nodiscard]] int textCenterX() const { return FTextCenterX; }
    [[nodiscard]] int textCenterY() const { return FTextCenterY; }

    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onLeaveWindow(wxMouseEvent& event);

private:
    void rebuildComposites();

    wxBitmapButton* FButton = nullptr;
    wxBitmap FNormalImage;
    wxBitmap FHoverImage;
    wxBitmap FPushingImage;
    wxBitmap FDisabledImage;
    wxBitmap FNormalComposite;
    wxBitmap FHoverComposite;
    wxBitmap FPushingComposite;
    wxBitmap FDisabledComposite;
    wxColour FNormalTextColor;
    wxColour FHoverTextColor;
    wxColour FPushingTextColor;
    wxColour FDisabledTextColor;
    int32_t FTextCenterX = 0;
    int32_t FTextCenterY = 0;
    bool FPushed = false;
    bool FDirty = false;
    wxString FLabel;
};

}  // namespace WXUtils
