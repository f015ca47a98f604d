#pragma once
// Draws one row of the device page's list: a background in the list style, the device's icon
// at the left and a fixed number of translated text lines beside it, spread evenly between
// the top and bottom borders. The cell text is a device identifier or "OPENFILE"; everything
// else comes from the controller at every paint (nothing is cached). GUI thread only.

#include <wx/grid.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Translation
{
class VariableSet;
}

class GridCellRendererDevice : public wxGridCellRenderer
{
public:
    /// The cell text of the row that opens a disk image file.
    static constexpr const char* kOpenFileRow = "OPENFILE";

    GridCellRendererDevice() = default;

    void Draw(wxGrid& grid, wxGridCellAttr& attributes, wxDC& dc, const wxRect& rectangle, int row, int column,
              bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attributes, wxDC& dc, int row, int column) override;
    wxGridCellRenderer* Clone() const override;

    /// The y offset of line i (0-based) of count lines in a row of the height, with the
    /// vertical border and the line height h.
    [[nodiscard]] static int lineOffset(int index, int count, int itemHeight, int border, int lineHeight);
    /// The translation key of line n (1-based) for the row kind ("PhysicalDeviceLine", ...).
    [[nodiscard]] std::string lineKey(const std::string& kind, int line) const;
    /// The texts of the row of the cell text (a device identifier or kOpenFileRow), as Draw
    /// shows them.
    [[nodiscard]] std::vector<wxString> rowLines(const std::string& identifier) const;

    int32_t FItemHeight = 0;
    int32_t FIconWidth = 0;
    int32_t FLineCount = 0;
    int32_t FVerticalTextBorder = 0;
    int32_t FHorizontalTextBorder = 0;
    std::string FTextPrefix;

private:
    /// The row kind of the cell text ("OpenMediaLine", "PhysicalDeviceLine"...; empty for a
    /// device that is gone), its icon (when asked for) and the device's variables.
    std::string rowKind(const std::string& identifier, wxBitmap* icon, Translation::VariableSet& variables) const;
    /// The row's texts, and its icon when asked for.
    std::vector<wxString> rowContents(const std::string& identifier, wxBitmap* icon) const;
};
