// The device list's row renderer drawing into a real bitmap: the style's background inside the
// cell only, the icon centred in its column or left out when it does not fit, the text lines
// spread between the borders, the selected style, and which cell texts are the open-file row.

#include "Harness.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "Translation/VariableSet.h"
#include "UI/GridCellRendererDevice.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/grid.h>

#include <optional>
#include <utility>
#include <vector>

using KxAppTest::FreshHome;

namespace
{

const wxColour kUntouched(255, 0, 255);
const wxRect kCell(12, 7, 360, 64);

/// One drawn cell: the bitmap it was drawn into and the drawing state Draw left behind.
struct Drawn
{
    wxImage FImage;
    wxFont FFont;
    wxColour FTextForeground;
    wxColour FTextBackground;
};

GridCellRendererDevice layout(int itemHeight, int iconWidth, int lineCount)
{
    GridCellRendererDevice renderer;
    renderer.FItemHeight = itemHeight;
    renderer.FIconWidth = iconWidth;
    renderer.FLineCount = lineCount;
    renderer.FVerticalTextBorder = 6;
    renderer.FHorizontalTextBorder = 8;
    renderer.FTextPrefix = "PageSelectDevice.";
    return renderer;
}

/// Draws the cell holding text into kCell of a bitmap painted kUntouched first.
Drawn draw(GridCellRendererDevice& renderer, const std::string& text, bool selected)
{
    KxGuiTest::ScopedFrame frame;
    auto* grid = new wxGrid(frame.FFrame, wxID_ANY);
    grid->CreateGrid(1, 1);
    grid->SetCellValue(0, 0, wxString::FromUTF8(text));
    wxBitmap bitmap(kCell.GetRight() + 20, kCell.GetBottom() + 20, 24);
    Drawn drawn;
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(kUntouched));
        dc.Clear();
        wxGridCellAttr* attributes = grid->GetOrCreateCellAttr(0, 0);
        renderer.Draw(*grid, *attributes, dc, kCell, 0, 0, selected);
        attributes->DecRef();
        drawn.FFont = dc.GetFont();
        drawn.FTextForeground = dc.GetTextForeground();
        drawn.FTextBackground = dc.GetTextBackground();
        dc.SelectObject(wxNullBitmap);
    }
    drawn.FImage = bitmap.ConvertToImage();
    return drawn;
}

wxColour pixel(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

/// Whether any pixel of the rectangle differs from the colour.
bool inked(const wxImage& image, const wxRect& area, const wxColour& background)
{
    for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
        for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
            if (pixel(image, x, y) != background)
                return true;
    return false;
}

/// The rows (cell-relative) of the text column that hold a pixel other than the background.
std::vector<int> inkedTextRows(const Drawn& drawn, const GridCellRendererDevice& renderer, const wxColour& background)
{
    std::vector<int> rows;
    const int left = kCell.x + renderer.FIconWidth + renderer.FHorizontalTextBorder;
    for (int y = kCell.GetTop(); y <= kCell.GetBottom(); ++y)
        if (inked(drawn.FImage, wxRect(left, y, kCell.GetRight() - left + 1, 1), background))
            rows.push_back(y - kCell.y);
    return rows;
}

int textHeight(const wxFont& font, const wxString& text)
{
    wxBitmap scratch(8, 8);
    wxMemoryDC dc(scratch);
    dc.SetFont(font);
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(text, &width, &height);
    return height;
}

}  // namespace

TEST(GridCellRendererDevice, LineOffsetsSpreadTheLinesBetweenTheBorders)
{
    const struct
    {
        int count, itemHeight, border, lineHeight;
        std::vector<int> offsets;
    } cases[] = {
        {1, 64, 6, 15, {6}},                   // one line at the top border
        {2, 64, 6, 15, {6, 43}},               // the second ends at the bottom border
        {3, 64, 6, 15, {6, 24, 43}},           // the middle one halfway: 6 + (15 + 7 / 2) truncated
        {4, 64, 6, 10, {6, 20, 34, 48}},       // steps of 10 + 12 / 3
        {3, 40, 6, 15, {6, 12, 19}},           // lines overlap when the row is too low
        {3, 64, 0, 0, {0, 32, 64}},
    };
    for (const auto& c : cases) {
        std::vector<int> offsets;
        for (int i = 0; i < c.count; ++i)
            offsets.push_back(GridCellRendererDevice::lineOffset(i, c.count, c.itemHeight, c.border, c.lineHeight));
        EXPECT_EQ(offsets, c.offsets) << c.count << " lines in " << c.itemHeight;
    }
}

TEST(GridCellRendererDevice, DrawsBackgroundIconAndLinesInsideTheCell)
{
    FreshHome home("renderer-draw");
    KxGuiTest::TestControllerOf<KXController> controller;
    const wxBitmap icon = KXController::getDefaultDeviceIcon();
    ASSERT_TRUE(icon.IsOk());
    GridCellRendererDevice renderer = layout(kCell.height, icon.GetWidth() + 16, 3);
    const Drawn drawn = draw(renderer, GridCellRendererDevice::kOpenFileRow, false);
    const wxColour background = controller.getBackgroundColor("DeviceList");

    // Only the cell is painted: the pixels around it keep their colour.
    EXPECT_EQ(pixel(drawn.FImage, kCell.x - 1, kCell.y), kUntouched);
    EXPECT_EQ(pixel(drawn.FImage, kCell.x, kCell.y - 1), kUntouched);
    EXPECT_EQ(pixel(drawn.FImage, kCell.GetRight() + 1, kCell.GetBottom()), kUntouched);
    EXPECT_EQ(pixel(drawn.FImage, kCell.x, kCell.y), background);
    EXPECT_EQ(pixel(drawn.FImage, kCell.GetRight(), kCell.GetBottom()), background);

    // The icon centred in its column: nothing drawn in the margins left of and above it.
    const int dx = (renderer.FIconWidth - icon.GetWidth()) / 2;
    const int dy = (renderer.FItemHeight - icon.GetHeight()) / 2;
    EXPECT_TRUE(inked(drawn.FImage, wxRect(kCell.x + dx, kCell.y + dy, icon.GetWidth(), icon.GetHeight()), background));
    EXPECT_FALSE(inked(drawn.FImage, wxRect(kCell.x, kCell.y, dx, kCell.height), background));
    if (dy > 0)
        EXPECT_FALSE(inked(drawn.FImage, wxRect(kCell.x, kCell.y, renderer.FIconWidth, dy), background));

    // "Open a disk image file" at the top border, the second line in the middle band, the
    // third line empty: every inked row lies in the band of line 1 or 2.
    const int h = textHeight(controller.getFont("DeviceList"),
                             controller.translate("PageSelectDevice.OpenMediaLine1", Translation::VariableSet()));
    ASSERT_GT(h, 0);
    const int second = GridCellRendererDevice::lineOffset(1, 3, renderer.FItemHeight, 6, h);
    const std::vector<int> rows = inkedTextRows(drawn, renderer, background);
    ASSERT_FALSE(rows.empty());
    bool first = false, middle = false;
    for (int row : rows) {
        const bool inFirst = row >= 6 && row < 6 + h;
        const bool inSecond = row >= second && row < second + h;
        EXPECT_TRUE(inFirst || inSecond) << "ink in row " << row;
        first |= inFirst;
        middle |= inSecond && !inFirst;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(middle);
    EXPECT_LT(rows.back(), renderer.FItemHeight - 6 - h) << "the empty third line draws nothing";
}

TEST(GridCellRendererDevice, SelectedRowsTakeTheSelectionStyle)
{
    FreshHome home("renderer-selected");
    KxGuiTest::TestControllerOf<KXController> controller;
    GridCellRendererDevice renderer = layout(kCell.height, 64, 3);
    for (const auto& [selected, style] : {std::pair{false, "DeviceList"}, {true, "DeviceListSelection"}}) {
        SCOPED_TRACE(style);
        const Drawn drawn = draw(renderer, GridCellRendererDevice::kOpenFileRow, selected);
        EXPECT_EQ(pixel(drawn.FImage, kCell.GetRight(), kCell.GetBottom()), controller.getBackgroundColor(style));
        EXPECT_EQ(drawn.FTextBackground, controller.getBackgroundColor(style));
        EXPECT_EQ(drawn.FTextForeground, controller.getTextColor(style));
        EXPECT_EQ(drawn.FFont.GetWeight(), controller.getFont(style).GetWeight());
        EXPECT_EQ(drawn.FFont.GetPointSize(), controller.getFont(style).GetPointSize());
    }
    // The default skin tells them apart, so the checks above say something.
    EXPECT_NE(controller.getBackgroundColor("DeviceList"), controller.getBackgroundColor("DeviceListSelection"));
}

TEST(GridCellRendererDevice, AnIconTooLargeForItsColumnOrTheRowIsLeftOutAndTheTextsStay)
{
    FreshHome home("renderer-large-icon");
    KxGuiTest::TestControllerOf<KXController> controller;
    const wxBitmap icon = KXController::getDefaultDeviceIcon();
    ASSERT_TRUE(icon.IsOk());
    const wxColour background = controller.getBackgroundColor("DeviceList");
    const struct
    {
        const char* what;
        int itemHeight, iconWidth;
        bool iconDrawn;
    } cases[] = {
        {"fits exactly", icon.GetHeight(), icon.GetWidth(), true},
        // Half the difference, rounded toward zero, is the offset: one pixel over is 0.
        {"one pixel too wide and tall", icon.GetHeight() - 1, icon.GetWidth() - 1, true},
        {"two pixels too wide", kCell.height, icon.GetWidth() - 2, false},
        {"two pixels too tall", icon.GetHeight() - 2, icon.GetWidth() + 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GridCellRendererDevice renderer = layout(c.itemHeight, c.iconWidth, 2);
        const Drawn drawn = draw(renderer, GridCellRendererDevice::kOpenFileRow, false);
        EXPECT_EQ(inked(drawn.FImage, wxRect(kCell.x, kCell.y, c.iconWidth, kCell.height), background), c.iconDrawn);
        EXPECT_FALSE(inkedTextRows(drawn, renderer, background).empty());
    }
}

TEST(GridCellRendererDevice, OnlyTheExactTextOpensTheFileRow)
{
    FreshHome home("renderer-open-file");
    KxGuiTest::TestControllerOf<KXController> controller;
    const wxColour background = controller.getBackgroundColor("DeviceList");
    GridCellRendererDevice renderer = layout(kCell.height, 64, 3);
    // Any other text is looked up as a device; none is found, so the row has no icon but the
    // lines of a device that is gone ("This device is no longer there").
    for (const char* text : {"OPENFILE", "openfile", "OPENFILEX", "OPEN", ""}) {
        SCOPED_TRACE(text);
        const Drawn drawn = draw(renderer, text, false);
        const bool openFile = std::string(text) == GridCellRendererDevice::kOpenFileRow;
        EXPECT_EQ(inked(drawn.FImage, wxRect(kCell.x, kCell.y, renderer.FIconWidth, kCell.height), background), openFile);
        EXPECT_FALSE(inkedTextRows(drawn, renderer, background).empty());
    }
    EXPECT_EQ(renderer.lineKey("", 2), "PageSelectDevice.2");
    EXPECT_EQ(renderer.lineKey("VirtualDeviceLine", 3), "PageSelectDevice.VirtualDeviceLine3");
}
