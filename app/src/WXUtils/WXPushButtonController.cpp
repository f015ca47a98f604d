#include "WXUtils/WXPushButtonController.h"

#include "OEM/Group.h"
#include "OEM/Value.h"
#include "WXUtils/SkinLoading.h"

#include <wx/bmpbuttn.h>
#include <wx/dcmemory.h>
#include <wx/rawbmp.h>

namespace WXUtils
{
namespace
{

/// An OEM colour (0x00BBGGRR): a value of another kind reads as -1, which is white.
wxColour colourOf(const OEM::Group& group, const char* name, const wxColour& fallback)
{
    if (!group.hasValue(name))
        return fallback;
    const OEM::TypedValue& value = group.value(name).getValue();
    const uint32_t bits = value.kind() == OEM::vkInt32 ? static_cast<uint32_t>(value.asInt32()) : 0xFFFFFFFFu;
    return wxColour(bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF, 255);
}

int intOr(const OEM::Group& group, const char* name, int fallback)
{
    if (!group.hasValue(name))
        return fallback;
    const OEM::TypedValue& value = group.value(name).getValue();
    return value.kind() == OEM::vkInt32 ? value.asInt32() : -1;
}

wxBitmap imageOr(const OEM::Group& group, const char* name, const wxBitmap& fallback)
{
    return group.hasValue(name) ? loadBitmap(group.value(name)) : fallback;
}

void copyAlpha(const wxBitmap& from, wxBitmap& to)
{
    wxBitmap& source = const_cast<wxBitmap&>(from);  // raw access needs a non-const bitmap; only read
    wxAlphaPixelData sourceData(source);
    wxAlphaPixelData targetData(to);
    if (!sourceData || !targetData)
        return;
    wxAlphaPixelData::Iterator sourceRow(sourceData);
    wxAlphaPixelData::Iterator targetRow(targetData);
    for (int y = 0; y < from.GetHeight(); ++y) {
        wxAlphaPixelData::Iterator sourcePixel = sourceRow;
        wxAlphaPixelData::Iterator targetPixel = targetRow;
        for (int x = 0; x < from.GetWidth(); ++x, ++sourcePixel, ++targetPixel)
            targetPixel.Alpha() = sourcePixel.Alpha();
        sourceRow.OffsetY(sourceData, 1);
        targetRow.OffsetY(targetData, 1);
    }
}

}  // namespace

void drawTextOnBitmap(wxBitmap& bitmap, const wxColour& colour, int x, int y, const wxString& text,
                      const wxFont& font)
{
    if (!bitmap.IsOk())
        return;
    wxBitmap drawn(bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetDepth());
    {
        wxMemoryDC dc(drawn);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawRectangle(0, 0, bitmap.GetWidth(), bitmap.GetHeight());
        dc.DrawBitmap(bitmap, 0, 0, false);
        dc.SetFont(font);
        dc.SetTextForeground(colour);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawText(text, x, y);
    }
    if (bitmap.GetDepth() == 32)
        copyAlpha(bitmap, drawn);
    bitmap = drawn;
}

WXPushButtonController::~WXPushButtonController() { setButton(nullptr); }

void WXPushButtonController::initFromOEM(const OEM::Group& group)
{
    const wxBitmap fallback = group.hasValue("Default") ? loadBitmap(group.value("Default")) : wxNullBitmap;
    const wxBitmap normal = imageOr(group, "Normal", fallback);
    const int centerX = intOr(group, "TextCenterX", normal.IsOk() ? normal.GetWidth() / 2 : 0);
    const int centerY = intOr(group, "TextCenterY", normal.IsOk() ? normal.GetHeight() / 2 : 0);
    setImages(normal, imageOr(group, "Hover", fallback), imageOr(group, "Pushing", fallback),
              imageOr(group, "Disabled", fallback), colourOf(group, "NormalTextColor", wxColour(0, 0, 0)),
              colourOf(group, "HoverTextColor", wxColour(221, 221, 221)),
              colourOf(group, "PushingTextColor", wxColour(0, 0, 0)),
              colourOf(group, "DisabledTextColor", wxColour(0, 0, 0)), centerX, centerY);
}

void WXPushButtonController::setImages(wxBitmap normal, wxBitmap hover, wxBitmap pushing, wxBitmap disabled,
                                       const wxColour& normalText, const wxColour& hoverText,
                                       const wxColour& pushingText, const wxColour& disabledText, int centerX,
                                       int centerY)
{
    FNormalImage = normal;
    FHoverImage = hover;
    FPushingImage = pushing;
    FDisabledImage = disabled;
    FNormalTextColor = normalText;
    FHoverTextColor = hoverText;
    FPushingTextColor = pushingText;
    FDisabledTextColor = disabledText;
    FTextCenterX = centerX;
    FTextCenterY = centerY;
    FDirty = true;
    if (FButton)
        update();
}

void WXPushButtonController::setButton(wxBitmapButton* button)
{
    if (FButton) {
        FButton->Unbind(wxEVT_LEFT_DOWN, &WXPushButtonController::onLeftDown, this);
        FButton->Unbind(wxEVT_LEFT_UP, &WXPushButtonController::onLeftUp, this);
        FButton->Unbind(wxEVT_LEAVE_WINDOW, &WXPushButtonController::onLeaveWindow, this);
        FButton = nullptr;
    }
    FPushed = false;
    FButton = button;
    if (!FButton)
        return;
    FButton->Bind(wxEVT_LEFT_DOWN, &WXPushButtonController::onLeftDown, this);
    FButton->Bind(wxEVT_LEFT_UP, &WXPushButtonController::onLeftUp, this);
    FButton->Bind(wxEVT_LEAVE_WINDOW, &WXPushButtonController::onLeaveWindow, this);
    update();
}

void WXPushButtonController::setLabel(const wxString& label)
{
    FLabel = label;
    FDirty = true;
    if (FButton)
        update();
}

void WXPushButtonController::rebuildComposites()
{
    // Plain copies share the source's pixels until drawn into; drawTextOnBitmap replaces them.
    FNormalComposite = FNormalImage;
    FHoverComposite = FHoverImage;
    FPushingComposite = FPushingImage;
    FDisabledComposite = FDisabledImage;
    if (!FLabel.empty() && FButton) {
        const wxFont font = FButton->GetFont();
        wxBitmap probe(1, 1, 32);
        wxMemoryDC measure(probe);
        measure.SetFont(font);
        wxCoord width = 0;
        wxCoord height = 0;
        measure.GetTextExtent(FLabel, &width, &height);
        const int x = FTextCenterX - width / 2;
        const int y = FTextCenterY - height / 2;
        const std::pair<wxBitmap*, const wxColour*> drawn[] = {{&FNormalComposite, &FNormalTextColor},
                                                               {&FPushingComposite, &FPushingTextColor},
                                                               {&FHoverComposite, &FHoverTextColor},
                                                               {&FDisabledComposite, &FDisabledTextColor}};
        for (const auto& [composite, colour] : drawn) {
            if (composite->IsOk())
                drawTextOnBitmap(*composite, *colour, x, y, FLabel, font);
        }
    }
    FDirty = false;
}

void WXPushButtonController::update()
{
    if (!FButton)
        return;
    if (FDirty)
        rebuildComposites();
    if (FPushed) {
        if (FPushingComposite.IsOk()) {
            FButton->SetBitmapLabel(FPushingComposite);
            FButton->SetBitmapPressed(FPushingComposite);
            FButton->SetBitmapFocus(FPushingComposite);
            FButton->SetBitmapCurrent(FPushingComposite);
        }
    } else {
        if (FNormalComposite.IsOk()) {
            FButton->SetBitmapLabel(FNormalComposite);
            FButton->SetBitmapPressed(FNormalComposite);
            FButton->SetBitmapFocus(FNormalComposite);
        }
        if (FHoverComposite.IsOk())
            FButton->SetBitmapCurrent(FHoverComposite);
    }
    if (FDisabledComposite.IsOk())
        FButton->SetBitmapDisabled(FDisabledComposite);
}

void WXPushButtonController::onLeftDown(wxMouseEvent& event)
{
    event.Skip();
    // IsEnabled answers for the button and all its parents.
    if (FButton && FButton->IsEnabled()) {
        FPushed = true;
        update();
    }
}

void WXPushButtonController::onLeftUp(wxMouseEvent& event)
{
    event.Skip();
    if (FPushed) {
        FPushed = false;
        update();
    }
}

void WXPushButtonController::onLeaveWindow(wxMouseEvent& event)
{
    event.Skip();
    if (FPushed) {
        FPushed = false;
        update();
    }
}

}  // namespace WXUtils
