// OEM styles on real windows: colours, fonts at the screen's resolution, fixed sizes and the
// forced face name.

#include "Harness.h"

#include "AppTestSupport.h"
#include "OEM/Group.h"
#include "OEM/OEMData.h"
#include "OEM/OEMError.h"
#include "Utils/PointerRandomAccessStream.h"
#include "Utils/SequentialOutStream.h"
#include "WXUtils/SkinLoading.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/stattext.h>

using KxAppTest::FreshHome;
using KxGuiTest::TestController;

namespace
{
/// A writable copy of the default OEM data with extra styles, installed as the resource.
class StyledResource
{
public:
    // The edit runs between reading and writing, on the tree in memory, so the styles a test adds
    // pass through real serialisation before anything loads them. The tests create this object
    // before their TestController, so that the override is in place when the controller is built.
    explicit StyledResource(const std::function<void(OEM::Group& styles)>& edit)
    {
        // The stream below is built on a pointer to these bytes, so the vector must stay alive and
        // unchanged while the data is read.
        std::vector<uint8_t> block = KxAppTest::readBytes(KxAppTest::defaultOEMFile());
        // Read, edit, write back through the configuration library's own reader and writer.
        Utils::PointerRandomAccessStream source(block.data(), block.size());
        OEM::OEMData data;
        EXPECT_TRUE(data.read(source));
        edit(data.root().group("UI/Styles"));
        struct Sink : Utils::SequentialOutStream
        {
            std::vector<uint8_t> FBytes;
            // Appends each chunk and reports all of it as written, so the bytes in FBytes are the
            // complete file however the writer splits its calls.
            uint32_t write(const void* buffer, uint32_t count) override
            {
                const auto* bytes = static_cast<const uint8_t*>(buffer);
                FBytes.insert(FBytes.end(), bytes, bytes + count);
                return count;
            }
            bool canWrite() override { return true; }
        } sink;
        EXPECT_TRUE(data.write(sink));
        KxAppTest::setResourceOverride(sink.FBytes);
    }
};

// The reference points into the tree that StyledResource holds only during its constructor, so use
// it inside the edit callback and do not keep it.
OEM::Group& addStyle(OEM::Group& styles, const std::string& name)
{
    return *styles.addGroup(name, "");
}
}  // namespace

TEST(Styles, ColoursFromTheWindowsLayoutAndNonIntegersAsWhite)
{
    FreshHome home("styles-colours");
    StyledResource resource([](OEM::Group& styles) {
        OEM::Group& green = addStyle(styles, "Green");
        // Colours are stored as 0x00BBGGRR, red in the lowest byte. So 0x0000FF00 is green,
        // 0x00FF0000 is blue and 0x000000FF is red.
        green.addValue("BackgroundColor", "", OEM::TypedValue(int32_t(0x0000FF00)));
        green.addValue("TextColor", "", OEM::TypedValue(int32_t(0x00FF0000)));
        green.addValue("BorderColor", "", OEM::TypedValue(int32_t(0x000000FF)));
        OEM::Group& text = addStyle(styles, "Text");
        // A string is not parsed even when it spells a valid number; the colour becomes white.
        text.addValue("BackgroundColor", "", OEM::TypedValue("0x0000FF00"));
        text.addValue("TextColor", "", OEM::TypedValue(int32_t(0x7F102030)));  // the top byte is ignored
    });
    TestController controller;
    EXPECT_EQ(controller.getBackgroundColor("Green"), wxColour(0, 255, 0));
    EXPECT_EQ(controller.getTextColor("Green"), wxColour(0, 0, 255));
    EXPECT_EQ(controller.getBorderColor("Green"), wxColour(255, 0, 0));
    EXPECT_EQ(controller.getBackgroundColor("Text"), wxColour(255, 255, 255));
    // From 0x7F102030 the lowest byte 0x30 is red, 0x20 green and 0x10 blue.
    EXPECT_EQ(controller.getTextColor("Text"), wxColour(0x30, 0x20, 0x10));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "styles");
    auto* label = new wxStaticText(frame, wxID_ANY, "label");
    controller.applyStyle(label, "Green");
    EXPECT_EQ(label->GetBackgroundColour(), wxColour(0, 255, 0));
    EXPECT_EQ(label->GetForegroundColour(), wxColour(0, 0, 255));
    // This style is not added by the callback above; it comes from the default OEM data, so the
    // font values below depend on that file.
    controller.applyStyle(label, "LabelHeader");
    EXPECT_EQ(label->GetFont().GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(label->GetFont().GetPointSize(), 14);
    EXPECT_EQ(label->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // An unknown style name is an error for the caller and is not silently ignored.
    EXPECT_THROW(controller.applyStyle(label, "NoSuchStyle"), OEM::OEMError);
    // The frame has no parent that would delete it, so the test has to; the label goes with it.
    frame->Destroy();
}

TEST(Styles, FixedWidthAloneLeavesTheHeightFree)
{
    FreshHome home("styles-fixed");
    StyledResource resource([](OEM::Group& styles) {
        addStyle(styles, "Narrow").addValue("FixedWidth", "", OEM::TypedValue(int32_t(120)));
    });
    TestController controller;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "fixed");
    auto* label = new wxStaticText(frame, wxID_ANY, "label", wxDefaultPosition, wxSize(50, 33));
    controller.applyStyle(label, "Narrow");
    // The width comes from the style, while the height of 33 is the one the label was created
    // with.
    EXPECT_EQ(label->GetSize(), wxSize(120, 33));
    // -1 is wx's "no limit". Equal minimum and maximum widths pin the width at 120, and the height
    // can still follow a sizer.
    EXPECT_EQ(label->GetMinSize(), wxSize(120, -1));
    EXPECT_EQ(label->GetMaxSize(), wxSize(120, -1));
    frame->Destroy();
}

TEST(Styles, FontSizesFollowTheScreensResolution)
{
    struct Case
    {
        int FSize;
        wxSize FPPI;
        int FPoints;
    };
    // The size is multiplied by 96 and divided by the vertical resolution: 12 at 144 gives 12 * 96
    // / 144 = 8, and 10 at 96x120 gives 10 * 96 / 120 = 8. All the rows divide evenly, so none of
    // them pins down how a fraction is rounded.
    const Case cases[] = {
        {10, {96, 96}, 10},  {10, {120, 120}, 8}, {12, {144, 144}, 8},
        {9, {144, 144}, 6},  {10, {96, 120}, 8},  // the vertical resolution decides the divisor
        {10, {120, 96}, 10},                      // the horizontal only decides that it applies
    };
    for (const Case& c : cases)
        EXPECT_EQ(WXUtils::scaledPointSize(c.FSize, c.FPPI), c.FPoints) << c.FSize << " at " << c.FPPI.x << "x" << c.FPPI.y;

    OEM::Group font("Font", "");
    font.addValue("Name", "", OEM::TypedValue("DejaVu Sans"));
    font.addValue("Size", "", OEM::TypedValue(int32_t(10)));
    // Takes precedence over "Size": the loads below give 12 and not 10 at 96 dpi, and 12 * 96 /
    // 144 = 8 at 144 dpi.
    font.addValue("SizeWin", "", OEM::TypedValue(int32_t(12)));
    font.addValue("Bold", "", OEM::TypedValue(false));
    font.addValue("Italics", "", OEM::TypedValue(true));
    font.addValue("Underline", "", OEM::TypedValue(int32_t(1)));  // not a bool: off
    const wxFont atScreen = WXUtils::loadFont(font);  // Xvfb runs at 96 dpi
    EXPECT_EQ(atScreen.GetPointSize(), 12);
    EXPECT_EQ(atScreen.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_FALSE(atScreen.GetUnderlined());
    EXPECT_EQ(WXUtils::loadFontAt(font, {144, 144}).GetPointSize(), 8);
    // "Bold" is required. Without it loading throws, whereas the "Underline" of the wrong type
    // above only counts as off.
    font.removeValue("Bold");
    EXPECT_THROW((void)WXUtils::loadFont(font), OEM::OEMError);
}

TEST(Styles, ForcedFontNameReplacesTheFaceOnlyWithAFontThatExists)
{
    FreshHome home("styles-forced");
    StyledResource resource([](OEM::Group& styles) {
        // No font has this face, so a controller that applied the name unchecked would not end up
        // with the face expected below.
        styles.addValue("ForcedFontNameWindows", "", OEM::TypedValue("No Such Face Anywhere"));
        styles.addValue("ForcedFontName", "", OEM::TypedValue("DejaVu Serif"));
    });
    TestController controller;
    // "Main" is looked up in the default data; the callback adds only the two forced names next to
    // the styles and leaves the style itself alone.
    const wxFont font = controller.getFont("Main");
    EXPECT_EQ(font.GetFaceName(), "DejaVu Serif");
}
