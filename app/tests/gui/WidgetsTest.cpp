// The circle panel and the state indicator.

#include "Harness.h"

#include "WXUtils/CirclePanel.h"
#include "WXUtils/StateIndicator.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <cmath>

namespace
{

// Takes coordinates as fractions and rounds them to the nearest pixel. The result must lie inside
// the image, as there is no range check of its own here.
wxColour pixel(const wxImage& image, double x, double y)
{
    const int px = static_cast<int>(std::lround(x));
    const int py = static_cast<int>(std::lround(y));
    return wxColour(image.GetRed(px, py), image.GetGreen(px, py), image.GetBlue(px, py));
}
}  // namespace

TEST(CirclePanel, DrawsADiscWithARingInside)
{
    KxGuiTest::ScopedFrame frame;
    auto* panel = new WXUtils::CirclePanel;
    ASSERT_TRUE(panel->Create(frame.FFrame, wxID_ANY, wxDefaultPosition, wxSize(100, 60)));
    panel->SetBackgroundColour(wxColour(0, 0, 255));
    // Sets the client area itself, so the picture is exactly 100x60 and its centre is at (50, 30).
    panel->SetClientSize(100, 60);
    // Draws into the cached image at once, so the test needs no paint event and no visible window.
    panel->render();
    const wxImage image = panel->getCachedImage().ConvertToImage();
    ASSERT_EQ(image.GetSize(), wxSize(100, 60));
    // Disc of diameter 58 around (50, 30); the ring from radius 25 in to radius 15.
    const wxColour black(0, 0, 0), red(255, 0, 0), blue(0, 0, 255);
    // The disc's radius is 58 / 2 = 29. The samples keep at least two pixels from the edges at 15,
    // 25 and 29, so smoothing there does not disturb the exact colours.
    EXPECT_EQ(pixel(image, 50, 30), black);        // centre
    EXPECT_EQ(pixel(image, 50 + 10, 30), black);   // inside the ring
    EXPECT_EQ(pixel(image, 50 + 20, 30), red);     // on the ring
    EXPECT_EQ(pixel(image, 50, 30 - 20), red);
    EXPECT_EQ(pixel(image, 50 + 27, 30), black);   // between the ring and the disc's edge
    EXPECT_EQ(pixel(image, 50 + 35, 30), blue);    // outside the disc
    EXPECT_EQ(pixel(image, 2, 2), blue);
}

TEST(CirclePanel, ChangesQueueOneRedrawAndEqualValuesNone)
{
    KxGuiTest::ScopedFrame frame;
    auto* panel = new WXUtils::CirclePanel;
    ASSERT_TRUE(panel->Create(frame.FFrame, wxID_ANY, wxDefaultPosition, wxSize(40, 40)));
    panel->setRingColor(wxColour(255, 0, 0));  // the colour it has
    // Also the value it already has, so neither setter may queue a redraw.
    panel->setRingThickness(10);
    EXPECT_FALSE(panel->isRedrawPending());
    panel->render();
    ASSERT_TRUE(panel->getCachedImage().IsOk());
    // Two changes before any event is handled: the redraw is only marked as pending, and running
    // the event loop below clears the mark.
    panel->setRingColor(wxColour(0, 255, 0));
    panel->setBorderThickness(2);
    EXPECT_TRUE(panel->isRedrawPending());
    KxGuiTest::pumpEvents(50);
    EXPECT_FALSE(panel->isRedrawPending());
    EXPECT_EQ(panel->FRingColor, wxColour(0, 255, 0));
    EXPECT_EQ(panel->FBorderThickness, 2);
}

TEST(StateIndicator, BestSizeFromImagesAndLabel)
{
    KxGuiTest::ScopedFrame frame;
    auto* indicator = new WXUtils::StateIndicator;
    ASSERT_TRUE(indicator->Create(frame.FFrame, wxID_ANY, ""));
    EXPECT_FALSE(indicator->HasFlag(wxBORDER_SIMPLE));
    EXPECT_EQ(indicator->GetBestSize(), wxSize(16, 16));
    indicator->setOnImage(wxBitmap(20, 12));
    // wx caches the best size, so without this call the old 16x16 would come back.
    indicator->InvalidateBestSize();
    // The width is the image's 20 plus 4. The height of 16 fits 12 plus 4 and is also the size of
    // an empty indicator.
    EXPECT_EQ(indicator->GetBestSize(), wxSize(24, 16));
    indicator->SetLabel("Ready");
    indicator->InvalidateBestSize();
    const wxSize withLabel = indicator->GetBestSize();
    // Only bounds are checked, since the text's extent depends on the desktop's font.
    EXPECT_GT(withLabel.x, 24);
    EXPECT_GE(withLabel.y, 16);
    indicator->setState(true);
    EXPECT_TRUE(indicator->getState());
}

TEST(Widgets, CreatableByClassName)
{
    // The lookup goes through wx's run-time class table, so these strings must match the
    // registered names exactly, namespace included.
    for (const char* name : {"WXUtils::CirclePanel", "WXUtils::StateIndicator"}) {
        wxObject* object = wxCreateDynamicObject(name);
        ASSERT_NE(object, nullptr) << name;
        // The object was only default-constructed and has no parent window to delete it, so the
        // test does.
        delete object;
    }
}
