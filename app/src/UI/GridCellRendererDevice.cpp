/*
 * Draws a row of the device list as an icon with lines of translated text beside it. The cell
 * holds just a device identifier or the marker of the open-file row. Draw hands it to rowContents,
 * where rowKind finds the icon, the text variables and the kind of row, and lineKey turns that
 * kind into one translation key per line. lineOffset then spreads the lines over the item height.
 * The size fields must be set before drawing.
 */
#include "UI/GridCellRendererDevice.h"

#include "Application/KXController.h"
#include "QM/Device.h"
#include "Translation/VariableSet.h"

#include <wx/dc.h>

#include <algorithm>
#include <vector>

// Gives the top of a line within its row. With a height of 60, a border of 4 and three lines of
// 14, the first is at 4 and the last at 60 - 4 - 14 = 42; the middle one steps by 14 + 10 / 2 = 19
// and lands at 23.
int GridCellRendererDevice::lineOffset(int index, int count, int itemHeight, int border, int lineHeight)
{
    // Tested before the last line, so a single line goes to the top and the division by count - 1
    // below is never reached with a count of 1.
    if (index == 0)
        return border;
    if (index == count - 1)
        return itemHeight - border - lineHeight;
    // The lines between share the space left evenly (single precision, truncated).
    const float step = static_cast<float>(lineHeight) +
                       static_cast<float>(itemHeight - 2 * border - count * lineHeight) / static_cast<float>(count - 1);
    return static_cast<int>(step * static_cast<float>(index) + static_cast<float>(border));
}

std::string GridCellRendererDevice::lineKey(const std::string& kind, int line) const
{
    if (kind.empty())
        return "PageSelectDevice." + std::to_string(line);
    return FTextPrefix + kind + std::to_string(line);
}

// Besides returning the kind, fills the variables and, unless icon is null, the bitmap. An
// identifier that matches no device leaves both untouched and gives an empty kind.
std::string GridCellRendererDevice::rowKind(const std::string& identifier, wxBitmap* icon,
                                            Translation::VariableSet& variables) const
{
    KXController* controller = KXController::instance();
    if (identifier == kOpenFileRow) {
        if (icon)
            *icon = KXController::getDefaultDeviceIcon();
        return "OpenMediaLine";
    }
    QM::Device* device = controller->findDevice(identifier);
    if (!device)
        return std::string();
    if (icon)
        *icon = KXController::getDeviceIcon(device);
    controller->fillInDeviceVars(device, variables);
    switch (device->getDeviceClass()) {
    case Devices::dcLogical: return "LogicalDeviceLine";
    case Devices::dcPhysical: return "PhysicalDeviceLine";
    case Devices::dcVirtual: return "VirtualDeviceLine";
    default: return std::string();
    }
}

std::vector<wxString> GridCellRendererDevice::rowContents(const std::string& identifier, wxBitmap* icon) const
{
    KXController* controller = KXController::instance();
    std::vector<wxString> lines;
    if (!controller)
        return lines;
    Translation::VariableSet variables;
    // Must come before the translations, because it fills the variables they use.
    const std::string kind = rowKind(identifier, icon, variables);
    for (int line = 1; line <= FLineCount; ++line)
        lines.emplace_back(controller->translate(lineKey(kind, line), variables));
    return lines;
}

std::vector<wxString> GridCellRendererDevice::rowLines(const std::string& identifier) const
{
    return rowContents(identifier, nullptr);
}

void GridCellRendererDevice::Draw(wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rectangle, int row,
                                  int column, bool isSelected)
{
    KXController* controller = KXController::instance();
    if (!controller)
        return;
    const std::string identifier(grid.GetCellValue(row, column).utf8_str());
    const std::string style = isSelected ? "DeviceListSelection" : "DeviceList";
    const wxColour background = controller->getBackgroundColor(style);
    dc.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rectangle);

    dc.SetFont(controller->getFont(style));
    dc.SetTextBackground(background);
    dc.SetTextForeground(controller->getTextColor(style));

    wxBitmap icon;
    const std::vector<wxString> lines = rowContents(identifier, &icon);
    // The bitmap stays invalid when the identifier matches no device, and the row is then drawn
    // without an icon.
    if (icon.IsOk()) {
        // Centres the icon: 32 pixels in a column of 40 leave 4 on the left, while 48 give -4 and
        // the icon is not drawn.
        const int dx = (FIconWidth - icon.GetWidth()) / 2;
        const int dy = (FItemHeight - icon.GetHeight()) / 2;
        // An icon larger than its column or the row is left out rather than cut.
        if (dx >= 0 && dy >= 0)
            dc.DrawBitmap(icon, rectangle.x + dx, rectangle.y + dy, false);
    }

    // The tallest line sets the height for all of them, which keeps the spacing even. The font
    // must already be selected, since the extents depend on it.
    int lineHeight = 0;
    for (const wxString& line : lines) {
        wxCoord width = 0;
        wxCoord height = 0;
        dc.GetTextExtent(line, &width, &height);
        lineHeight = std::max(lineHeight, static_cast<int>(height));
    }
    const int x = rectangle.x + FIconWidth + FHorizontalTextBorder;
    const int count = static_cast<int>(lines.size());
    for (int index = 0; index < count; ++index)
        dc.DrawText(lines[static_cast<size_t>(index)], x,
                    rectangle.y + lineOffset(index, count, FItemHeight, FVerticalTextBorder, lineHeight));
}

wxSize GridCellRendererDevice::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int) { return wxSize(1, 1); }

// A setting added to the class has to be copied here too, or a cloned renderer would draw with its
// default.
wxGridCellRenderer* GridCellRendererDevice::Clone() const
{
    auto* copy = new GridCellRendererDevice;
    copy->FItemHeight = FItemHeight;
    copy->FIconWidth = FIconWidth;
    copy->FLineCount = FLineCount;
    copy->FVerticalTextBorder = FVerticalTextBorder;
    copy->FHorizontalTextBorder = FHorizontalTextBorder;
    copy->FTextPrefix = FTextPrefix;
    return copy;
}
