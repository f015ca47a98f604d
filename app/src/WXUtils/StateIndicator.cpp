#include "WXUtils/StateIndicator.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <algorithm>

// Registered under the qualified name, so the class can be created by that name.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::StateIndicator, wxControl);

wxBEGIN_EVENT_TABLE(WXUtils::StateIndicator, wxControl)
    EVT_ERASE_BACKGROUND(WXUtils::StateIndicator::onEraseBackground)
    EVT_PAINT(WXUtils::StateIndicator::onPaint)
wxEND_EVENT_TABLE()

namespace WXUtils
{

StateIndicator::~StateIndicator() = default;

bool StateIndicator::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
                            const wxSize& size, long style, const wxString& name)
{
    style = (style & ~wxBORDER_MASK) | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE;
    if (!wxControl::Create(parent, id, position, size, style, wxDefaultValidator, name))
        return false;
    SetLabel(label);
    return true;
}

void StateIndicator::setState(bool on)
{
    FState = on;
    Refresh(true);
}

bool StateIndicator::getState() const { return FState; }

void StateIndicator::setOnImage(const wxBitmap& image)
{
    FOnImage = image;
    Refresh(true);
}

void StateIndicator::setOffImage(const wxBitmap& image)
{
    FOffImage = image;
    Refresh(true);
}

wxSize StateIndicator::DoGetBestSize() const
{
    int width = 16;
    int height = 16;
    for (const wxBitmap* image : {&FOnImage, &FOffImage}) {
        if (!image->IsOk())
            continue;
        width = std::max(width, image->GetWidth() + 4);
        height = std::max(height, image->GetHeight());
    }
    const wxString label = GetLabel();
    if (!label.empty()) {
        wxBitmap scratch(1, 1);
        wxMemoryDC measure(scratch);
        measure.SetFont(GetFont());
        const wxSize text = measure.GetTextExtent(label);
        height = std::max(height, text.y);
        width += text.x;
    }
    return wxSize(width, height);
}

void StateIndicator::onEraseBackground(wxEraseEvent& event) { event.Skip(); }

void StateIndicator::onPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxBitmap& image = FState ? FOnImage : FOffImage;
    const int clientHeight = GetClientSize().y;
    int textStart = 2;
    if (image.IsOk()) {
        dc.DrawBitmap(image, 2, (clientHeight - image.GetHeight()) / 2, false);
        textStart = image.GetWidth() + 4;
    }
    dc.SetFont(GetFont());
    const wxString label = GetLabel();
    const wxSize text = dc.GetTextExtent(label);
    dc.DrawText(label, textStart, (clientHeight - text.y) / 2);
}

}  // namespace WXUtils
