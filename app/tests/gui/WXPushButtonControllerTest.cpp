// The push-button controller: the OEM group with its fallbacks, the label burnt into each
// state image in its colour (transparency kept), and the pushed look while the left button is
// held on the button.

#include "Harness.h"

#include "OEM/Group.h"
#include "WXUtils/WXPushButtonController.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace
{

// A PNG filled with one colour; with transparentCorner the pixel (0, 0) has alpha 0.
std::vector<uint8_t> solidPng(int width, int height, unsigned char red, bool transparentCorner = false)
{
    wxImage image(width, height);
    // Green and blue stay at 40, so a light grey pixel in a composite can only come from the
    // label.
    image.SetRGB(wxRect(0, 0, width, height), red, 40, 40);
    if (transparentCorner) {
        // InitAlpha gives the image an alpha channel that is opaque everywhere; SetAlpha needs
        // that channel to exist.
        image.InitAlpha();
        image.SetAlpha(0, 0, 0);
    }
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

wxImage composedImage(const wxBitmap& bitmap) { return bitmap.ConvertToImage(); }

// The pixels where the two images differ, as a box; empty when they are equal.
wxRect changedBox(const wxImage& a, const wxImage& b)
{
    // Starts empty, which doubles as the mark for "no difference found yet". Only colours are
    // compared, not alpha, and b must be at least as large as a because the loops run over a's
    // size.
    wxRect box;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            if (a.GetRed(x, y) == b.GetRed(x, y) && a.GetGreen(x, y) == b.GetGreen(x, y) &&
                a.GetBlue(x, y) == b.GetBlue(x, y))
                continue;
            // The first differing pixel starts the box and later ones widen it: differences at (3,
            // 4) and (5, 4) give a box at (3, 4) of 3x1.
            box = box.IsEmpty() ? wxRect(x, y, 1, 1) : box.Union(wxRect(x, y, 1, 1));
        }
    return box;
}

// Looks for an exact match. Smoothed glyph edges are blends of text and background, so a hit needs
// at least one pixel fully covered by the text colour.
bool hasPixelOf(const wxImage& image, unsigned char red, unsigned char green, unsigned char blue)
{
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) == red && image.GetGreen(x, y) == green && image.GetBlue(x, y) == blue)
                return true;
    return false;
}

// Builds an event as the window itself would send it, with its object and id set, so that handlers
// bound to either find it. The pointer position stays at (0, 0).
wxMouseEvent mouseOn(wxEventType type, wxWindow* window)
{
    wxMouseEvent event(type);
    event.SetEventObject(window);
    event.SetId(window->GetId());
    return event;
}

}  // namespace

// With a single image behind all four states, the differences between composites can only come
// from the label. The test takes the unlabelled images first and then compares everything with
// them.
TEST(WXPushButtonController, OnlyADefaultImageGivesFourCompositesThatDifferInTheTextColour)
{
    KxGuiTest::ScopedFrame frame;
    OEM::Group group("Button", "");
    group.addValue("Default", "", OEM::TypedValue(solidPng(120, 60, 30)));
    auto* button = new wxBitmapButton(frame.FFrame, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(120, 60),
                                      wxBORDER_NONE);
    button->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    WXUtils::WXPushButtonController push;
    push.initFromOEM(group);
    // Without centre values in the group, the centre is half the image size: 120 / 2 = 60 and 60 /
    // 2 = 30.
    EXPECT_EQ(push.textCenterX(), 60);
    EXPECT_EQ(push.textCenterY(), 30);

    // Without a label the composites are the images themselves.
    push.setButton(button);
    // Taken before setLabel, which redraws the composites. This copy is the background against
    // which the label is found.
    const wxImage plain = composedImage(push.normalComposite());
    for (const wxBitmap* composite : {&push.hoverComposite(), &push.pushingComposite(), &push.disabledComposite()})
        EXPECT_TRUE(changedBox(plain, composedImage(*composite)).IsEmpty());

    push.setLabel("Photos");
    const wxImage normal = composedImage(push.normalComposite());
    const wxImage hover = composedImage(push.hoverComposite());
    const wxRect text = changedBox(plain, normal);
    ASSERT_FALSE(text.IsEmpty()) << "no label drawn";
    // Drawn around the centre.
    EXPECT_TRUE(text.Contains(wxPoint(60, 30))) << text.x << "," << text.y << " " << text.width << "x" << text.height;
    EXPECT_TRUE(hasPixelOf(hover, 221, 221, 221)) << "hover text is light grey";
    // Shows that the grey found in the hover image belongs to the hover colour and is not already
    // in the image or in the black text.
    EXPECT_FALSE(hasPixelOf(normal, 221, 221, 221));
    EXPECT_TRUE(changedBox(normal, composedImage(push.pushingComposite())).IsEmpty()) << "both black";
    EXPECT_TRUE(changedBox(normal, composedImage(push.disabledComposite())).IsEmpty()) << "both black";
    EXPECT_FALSE(changedBox(normal, hover).IsEmpty());
}

TEST(WXPushButtonController, ColoursCentreAndFallbacksOfTheGroup)
{
    KxGuiTest::ScopedFrame frame;
    OEM::Group group("Button", "");
    // There is no "Normal" value, so the normal state takes this image; its red of 30 is checked
    // at the end.
    group.addValue("Default", "", OEM::TypedValue(solidPng(80, 40, 30)));
    group.addValue("Hover", "", OEM::TypedValue(solidPng(80, 40, 90)));
    group.addValue("Pushing", "", OEM::TypedValue(std::vector<uint8_t>{1, 2, 3}));  // not an image: no fallback
    group.addValue("NormalTextColor", "", OEM::TypedValue(int32_t(0x000000FF)));   // red
    group.addValue("HoverTextColor", "", OEM::TypedValue("blue"));                 // not an int: white
    group.addValue("TextCenterX", "", OEM::TypedValue("middle"));                  // not an int: -1
    auto* button = new wxBitmapButton(frame.FFrame, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(80, 40),
                                      wxBORDER_NONE);
    WXUtils::WXPushButtonController push;
    push.initFromOEM(group);
    EXPECT_EQ(push.textCenterX(), -1);
    // A missing value and one of the wrong type differ: the absent "TextCenterY" gives half the
    // height, 40 / 2 = 20, while the string in "TextCenterX" gives -1.
    EXPECT_EQ(push.textCenterY(), 20);
    EXPECT_EQ(push.hoverTextColor(), wxColour(255, 255, 255));
    push.setButton(button);
    push.setLabel("W");
    // The broken "Pushing" image stays invalid even after setLabel, so drawing the label has to
    // cope with a state that has no bitmap. Only an absent value falls back to the default.
    EXPECT_FALSE(push.pushingComposite().IsOk());
    // (70, 5) is near the right edge and clear of the label, so it shows the image's own red: 90
    // from "Hover" and 30 from "Default".
    EXPECT_EQ(composedImage(push.hoverComposite()).GetRed(70, 5), 90);
    EXPECT_EQ(composedImage(push.normalComposite()).GetRed(70, 5), 30);
}

TEST(WXPushButtonController, ATransparentCornerStaysTransparentWithTheLabelDrawnIn)
{
    const std::vector<uint8_t> bytes = solidPng(60, 30, 100, true);
    // The stream reads straight from the vector's memory, so the vector must outlive it.
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage source(stream, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(source.HasAlpha());
    // The depth is given explicitly because the alpha channel needs a 32-bit bitmap; the check
    // below makes sure the test really starts with one.
    wxBitmap bitmap(source, 32);
    ASSERT_EQ(bitmap.GetDepth(), 32);
    // Draws into the bitmap passed in. The pixels checked afterwards are the two opposite corners,
    // both outside the text.
    WXUtils::drawTextOnBitmap(bitmap, *wxWHITE, 5, 5, "Text", *wxNORMAL_FONT);
    const wxImage drawn = bitmap.ConvertToImage();
    ASSERT_TRUE(drawn.HasAlpha());
    EXPECT_EQ(drawn.GetAlpha(0, 0), 0);
    // The opposite corner must keep its full alpha and its red of 100: drawing may not clear the
    // alpha or tint pixels that the text does not touch.
    EXPECT_EQ(drawn.GetAlpha(59, 29), 255);
    EXPECT_EQ(drawn.GetRed(59, 29), 100);
}

TEST(WXPushButtonController, PushedWhileTheLeftButtonIsHeldOnAnEnabledButton)
{
    KxGuiTest::ScopedFrame frame;
    OEM::Group group("Button", "");
    // Each state has its own red value, 10, 20, 30 or 40, so one pixel tells which image the
    // button shows.
    group.addValue("Normal", "", OEM::TypedValue(solidPng(50, 30, 10)));
    group.addValue("Hover", "", OEM::TypedValue(solidPng(50, 30, 20)));
    group.addValue("Pushing", "", OEM::TypedValue(solidPng(50, 30, 30)));
    group.addValue("Disabled", "", OEM::TypedValue(solidPng(50, 30, 40)));
    auto* button = new wxBitmapButton(frame.FFrame, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(50, 30),
                                      wxBORDER_NONE);
    WXUtils::WXPushButtonController push;
    push.initFromOEM(group);
    push.setButton(button);
    // No label is set in this test, so the images are plain and any pixel would do.
    const auto redOf = [](const wxBitmap& bitmap) { return bitmap.ConvertToImage().GetRed(2, 2); };
    EXPECT_EQ(redOf(button->GetBitmapLabel()), 10);
    // The "current" bitmap is the one wx shows under the pointer, so it carries the hover image.
    EXPECT_EQ(redOf(button->GetBitmapCurrent()), 20);
    EXPECT_EQ(redOf(button->GetBitmapDisabled()), 40);

    struct Step
    {
        const char* FWhat;
        wxEventType FEvent;
        bool FPushed;
        // Expected red of the normal and of the hover bitmap. While pushed both are 30: the
        // pointer is on the button, and an unchanged hover bitmap would hide the pushed look.
        int FLabelRed, FCurrentRed;
    };
    // The steps build on each other, each starting from the state the last one left. The second
    // press is there so that leaving the window has a pushed state to end without any release
    // event.
    const Step steps[] = {
        {"press", wxEVT_LEFT_DOWN, true, 30, 30},
        {"release", wxEVT_LEFT_UP, false, 10, 20},
        {"press again", wxEVT_LEFT_DOWN, true, 30, 30},
        {"drag off", wxEVT_LEAVE_WINDOW, false, 10, 20},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.FWhat);
        wxMouseEvent event = mouseOn(step.FEvent, button);
        // ProcessEvent runs the handlers before it returns, so the state can be checked right away
        // without an event loop.
        button->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(push.isPushed(), step.FPushed);
        EXPECT_EQ(redOf(button->GetBitmapLabel()), step.FLabelRed);
        EXPECT_EQ(redOf(button->GetBitmapCurrent()), step.FCurrentRed);
        EXPECT_EQ(redOf(button->GetBitmapDisabled()), 40);
    }

    // A disabled button, or one whose parent is disabled, is never pushed.
    button->Disable();
    wxMouseEvent down = mouseOn(wxEVT_LEFT_DOWN, button);
    button->GetEventHandler()->ProcessEvent(down);
    EXPECT_FALSE(push.isPushed());
    // The button itself is enabled again, so only the disabled parent can prevent the push in the
    // next check.
    button->Enable();
    frame.FFrame->Disable();
    button->GetEventHandler()->ProcessEvent(down);
    EXPECT_FALSE(push.isPushed());
    // Without this the last check would pass because of the disabled frame and say nothing about
    // detaching.
    frame.FFrame->Enable();

    // Detached: the button's events no longer reach the controller.
    push.setButton(nullptr);
    button->GetEventHandler()->ProcessEvent(down);
    EXPECT_FALSE(push.isPushed());
}
