#pragma once
// A control that shows an on or an off image followed by its label; the images come from the
// OEM style code. Creatable by class name ("WXUtils::StateIndicator"). GUI thread only.

#include <wx/bitmap.h>
#include <wx/control.h>

namespace WXUtils
{

class StateIndicator : public wxControl
{
public:
    StateIndicator() = default;
    ~StateIndicator() override;

    /// Creates the control without a border, repainted whole on every resize.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "stateIndicator");

    virtual void setState(bool on);
    [[nodiscard]] virtual bool getState() const;
    void setOnImage(const wxBitmap& image);
    void setOffImage(const wxBitmap& image);

    wxBitmap FOnImage;
    wxBitmap FOffImage;
    bool FState = false;

protected:
    wxSize DoGetBestSize() const override;

private:
    void onEraseBackground(wxEraseEvent& event);
    void onPaint(wxPaintEvent& event);

    wxDECLARE_DYNAMIC_CLASS(StateIndicator);
    wxDECLARE_EVENT_TABLE();
};

}  // namespace WXUtils
