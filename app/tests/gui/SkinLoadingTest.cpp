// OEM graphics turned into wx objects and put on controls.

#include "Harness.h"

#include "OEM/Group.h"
#include "WXUtils/SkinLoading.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>

namespace
{
// The images differ only in the red channel, so a test can tell from one red value which blob
// ended up in which place. A failed encoding is reported by the expectation, but the function
// still returns whatever bytes were written.
std::vector<uint8_t> png(int width, int height, unsigned char red)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), red, 0, 0);
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<uint8_t> bytes(out.GetSize());
    // CopyTo fills at most the size it is given, so the vector has to have its full length before
    // this call.
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

void addBlob(OEM::Group& group, const std::string& name, const std::vector<uint8_t>& bytes)
{
    group.addValue(name, "", OEM::TypedValue(bytes));
}

// Returns 0 when the bundle yields no valid bitmap, so 0 means "no image" here and test images
// need a red value above 0. The pixel read is (1, 1), which needs an image of at least 2x2.
unsigned char redOf(const wxBitmapBundle& bundle)
{
    const wxBitmap bitmap = bundle.GetBitmap(bundle.GetDefaultSize());
    return bitmap.IsOk() ? bitmap.ConvertToImage().GetRed(1, 1) : 0;
}

}  // namespace

TEST(SkinLoading, BitmapsFromBlobsOnly)
{
    OEM::Group group("G", "");
    addBlob(group, "Picture", png(20, 12, 200));
    addBlob(group, "Empty", {});
    addBlob(group, "Garbage", {1, 2, 3, 4, 5, 6, 7, 8});
    group.addValue("Text", "", OEM::TypedValue("picture.png"));
    const wxBitmap picture = WXUtils::loadBitmap(group.value("Picture"));
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(picture.GetSize(), wxSize(20, 12));
    // Three ways to fail: a blob without bytes, bytes in no image format, and a string where a
    // blob is expected. Each must give an invalid bitmap and not an exception.
    for (const char* name : {"Empty", "Garbage", "Text"})
        EXPECT_FALSE(WXUtils::loadBitmap(group.value(name)).IsOk()) << name;

    KxGuiTest::ScopedFrame frame;
    // The frame is the parent and deletes the control, so there is no delete here.
    auto* image = new wxStaticBitmap(frame.FFrame, wxID_ANY, wxNullBitmap);
    EXPECT_FALSE(WXUtils::loadStaticImage(image, group));  // no "Image"
    group.addValue("Image", "", OEM::TypedValue(png(8, 8, 10)));
    EXPECT_TRUE(WXUtils::loadStaticImage(image, group));
    EXPECT_EQ(image->GetBitmap().GetSize(), wxSize(8, 8));
}

TEST(SkinLoading, ButtonStatesFallBackToTheDefaultImage)
{
    struct Case
    {
        const char* FName;
        bool FHoverBlob;  // a "Hover" value that is not an image
        bool FDisabled;
        // The number of images the loader reports as loaded; states that merely reuse the default
        // image do not count.
        int FCount;
    };
    for (const Case c : {Case{"only default", false, false, 1}, Case{"broken hover", true, false, 1},
                         Case{"with disabled", false, true, 2}}) {
        OEM::Group group("Button", "");
        addBlob(group, "Default", png(30, 20, 100));
        // Only the first four bytes of the PNG signature: the value exists and is a blob, but
        // cannot be decoded. It must behave like a missing "Hover".
        if (c.FHoverBlob)
            addBlob(group, "Hover", {0x89, 'P', 'N', 'G'});
        if (c.FDisabled)
            addBlob(group, "Disabled", png(30, 20, 50));
        KxGuiTest::ScopedFrame frame;
        auto* button = new wxBitmapButton(frame.FFrame, wxID_ANY, wxNullBitmap);
        EXPECT_EQ(WXUtils::loadButtonImages(button, group), c.FCount) << c.FName;
        EXPECT_EQ(redOf(button->GetBitmap()), 100) << c.FName;
        EXPECT_EQ(redOf(button->GetBitmapCurrent()), 100) << c.FName;
        EXPECT_EQ(redOf(button->GetBitmapPressed()), 100) << c.FName;
        EXPECT_EQ(redOf(button->GetBitmapFocus()), 100) << c.FName;
        // The disabled state has no fallback: without its own image the bitmap is invalid and
        // redOf gives 0, not the default's 100.
        EXPECT_EQ(redOf(button->GetBitmapDisabled()), c.FDisabled ? 50 : 0) << c.FName;
    }
}

TEST(SkinLoading, ImageListAddsWhatDecodesAndMarksTheRest)
{
    OEM::Group group("Icons", "");
    addBlob(group, "Card", png(16, 16, 1));
    addBlob(group, "Broken", {9, 9, 9});
    addBlob(group, "Disk", png(16, 16, 2));
    // The start value 7 is neither an expected index nor the -1 for a failure, so an entry the
    // loader skipped would show up.
    std::map<std::string, int> indexes = {{"Broken", 7}, {"Card", 7}, {"Disk", 7}, {"Missing", 7}};
    wxImageList list(16, 16, false);
    // One bad name makes the result false, yet the names that do decode are still added.
    EXPECT_FALSE(WXUtils::loadImageList(indexes, list, group));
    EXPECT_EQ(list.GetImageCount(), 2);
    EXPECT_EQ(indexes["Broken"], -1);
    EXPECT_EQ(indexes["Missing"], -1);
    // The map is ordered by key, and a failed entry takes no slot in the list: Broken gives -1,
    // Card 0, Disk 1, Missing -1.
    EXPECT_EQ(indexes["Card"], 0);
    EXPECT_EQ(indexes["Disk"], 1);
}
