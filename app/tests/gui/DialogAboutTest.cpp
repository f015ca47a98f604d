// The about box on a real window: the version and the icon from the default data, a notice that
// can be selected and copied but not edited, the fourth line wrapped inside its panel, and
// branded data without an icon.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "UI/DialogAbout.h"

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;
using KxGuiTest::TestController;

namespace
{
/// Shows the about box over a frame; the check sees it open, the user's step (a modal step:
/// it may let wx run) acts on it, then OK ends it.
int runAbout(const std::function<void(DialogAbout&)>& check,
             const std::function<void(DialogAbout&)>& act = [](DialogAbout&) {},
             const std::function<void(DialogAbout&)>& after = [](DialogAbout&) {})
{
    bool acted = false;
    KxGuiTest::ScopedFrame frame;
    frame.FFrame->Show();
    DialogAbout dialog(frame.FFrame, wxID_ANY, "DialogAbout", wxDefaultPosition, wxSize(500, 400));
    int result = -1;
    Scenario("about")
        .modal("show", [&] { result = dialog.ShowModal(); })
        .waitFor("open", [] { return KxGuiTest::findDialog("DialogAbout") != nullptr; })
        .pause(100)
        .step("check", [&] { check(dialog); })
        .modal("act", [&] {
            act(dialog);
            acted = true;
        })
        .waitFor("acted", [&] { return acted; })
        .step("after", [&] { after(dialog); })
        .step("OK", [&] { KxDialogTest::click(dialog.FButtonOK); })
        .waitFor("closed", [&] { return result != -1; })
        .run();
    return result;
}
}  // namespace

TEST(DialogAbout, ShowsVersionIconAndANoticeThatCanBeCopiedButNotEdited)
{
    FreshHome home("about");
    TestController controller;
    wxString notice;
    wxString copied;
    const int result = runAbout(
        [&](DialogAbout& dialog) {
        EXPECT_EQ(dialog.GetId(), 10800);
        EXPECT_EQ(dialog.GetTitle(), "About Kestrelix");
        EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
        EXPECT_EQ(dialog.FLabelLine1->GetLabel(), "Version " + controller.getLongVersion());
        const wxBitmap icon = dialog.FBitmapIcon->GetBitmap();
        ASSERT_TRUE(icon.IsOk());
        EXPECT_EQ(icon.GetSize(), wxSize(96, 96));

        // The notice names the version and every library with its licence.
        const wxString notice = dialog.FTextNotice->GetValue();
        EXPECT_TRUE(notice.Contains(wxString::FromUTF8(controller.getLongVersion())));
        for (const char* library : {"wxWidgets", "LibRaw", "Little CMS", "zlib", "libpng", "libjpeg-turbo", "libtiff",
                                    "PCRE2", "Lua", "tinyxml2", "libudev", "libblkid"})
            EXPECT_TRUE(notice.Contains(library)) << library;
        EXPECT_GT(notice.Freq('\n'), 10);

        // The fourth line wraps 20 pixels inside the panel; the others keep one line.
        EXPECT_TRUE(dialog.FLabelLine4->GetLabel().Contains("\n"));
        for (const wxString& line : wxSplit(dialog.FLabelLine4->GetLabel(), '\n', '\0'))
            EXPECT_LE(dialog.FLabelLine4->GetTextExtent(line).x, dialog.FPanel->GetSize().x - DialogAbout::kLine4Margin)
                << line;
        for (wxStaticText* line : {dialog.FLabelHeader, dialog.FLabelLine1, dialog.FLabelLine2, dialog.FLabelLine3})
            EXPECT_FALSE(line->GetLabel().Contains("\n")) << line->GetLabel();
        },
        [&](DialogAbout& dialog) {
            // Typing changes nothing; a selection can be copied (the clipboard lets wx run).
            notice = dialog.FTextNotice->GetValue();
            EXPECT_FALSE(dialog.FTextNotice->IsEditable());
            dialog.FTextNotice->SetFocus();
            KxDialogTest::typeKey(dialog.FTextNotice, 'x');
            dialog.FTextNotice->SetSelection(0, 9);
            ASSERT_TRUE(dialog.FTextNotice->CanCopy());
            dialog.FTextNotice->Copy();
            wxTextDataObject data;
            ASSERT_TRUE(wxTheClipboard->Open());
            EXPECT_TRUE(wxTheClipboard->GetData(data));
            wxTheClipboard->Close();
            copied = data.GetText();
        },
        [&](DialogAbout& dialog) { EXPECT_EQ(dialog.FTextNotice->GetValue(), notice); });
    EXPECT_EQ(copied, notice.Left(9));
    EXPECT_EQ(result, 4);
}

TEST(DialogAbout, WithoutAnIconShowsNoneAndWarnsOnce)
{
    FreshHome home("about-bare");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("dialogs-bare")));
    TestController controller;
    const int result = runAbout([](DialogAbout& dialog) { EXPECT_FALSE(dialog.FBitmapIcon->GetBitmap().IsOk()); });
    EXPECT_EQ(result, 4);
    EXPECT_EQ(KxDialogTest::countLogLines(home.debugLog(), "UI/Graphics/DialogAbout/Icon"), 1);
}
