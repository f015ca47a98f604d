// The message box on a real window: the buttons of each set of flags with their order, ids,
// focus and results; only a button ends it; the text keeps its "&" and stays on the screen.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "UI/DialogMessage.h"
#include "WXUtils/TextFitting.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stattext.h>

#include <memory>
#include <vector>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;
using KxGuiTest::TestController;
using KxDialogTest::click;
using KxDialogTest::typeKey;

namespace
{
std::vector<wxButton*> buttonsOf(wxWindow* dialog)
{
    std::vector<wxButton*> buttons;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child))
            buttons.push_back(button);
    return buttons;
}

wxString repeat(const wxString& text, int count)
{
    wxString out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

/// Runs the box with the flags; the check sees it open, the press ends it.
int runBox(const wxString& text, int flags, const std::function<void(DialogMessage&)>& check,
           const std::function<void(DialogMessage&)>& press)
{
    auto* dialog = new DialogMessage(nullptr, wxID_ANY, "DialogMessage", wxDefaultPosition, wxSize(400, 300));
    int result = -1;
    Scenario("message box")
        .modal("show", [&] { result = dialog->showMessage(text, "Caption", flags); })
        .waitFor("open", [] { return KxGuiTest::findDialog("DialogMessage") != nullptr; })
        .pause(150)
        .step("check", [&] { check(*dialog); })
        .modal("press", [&] { press(*dialog); })
        .waitFor("closed", [&] { return result != -1; })
        .run();
    dialog->Destroy();
    return result;
}
}  // namespace

TEST(DialogMessage, FlagsGiveTheirButtonsInOrderWithFocusIdsAndResults)
{
    FreshHome home("message-flags");
    TestController controller;
    struct Case
    {
        int FFlags;
        std::vector<std::string> FLabels;
        int FPressed;  // index of the button clicked; -1 types Return, which presses the focused one
        int FResult;
    };
    const Case cases[] = {
        {10, {"Yes", "No"}, -1, 2},  // Yes has the focus
        {10, {"Yes", "No"}, 1, 8},
        {138, {"Yes", "No"}, -1, 8},  // the focus flag gives it to No
        {20, {"OK", "Cancel"}, 1, 16},
        {20, {"OK", "Cancel"}, -1, 4},
        {4, {"OK"}, 0, 4},
        {132, {"OK"}, -1, 4},  // the focus flag without No changes nothing
        {0, {"OK"}, -1, 4},    // no button named: OK, else the box could never close
        {0x41 | 16 | 2, {"Yes", "Cancel"}, 1, 16},  // other bits are ignored
        {30, {"Yes", "No", "OK", "Cancel"}, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.FFlags));
        const int result = runBox(
            "Question?", c.FFlags,
            [&](DialogMessage& dialog) {
                const std::vector<wxButton*> buttons = buttonsOf(&dialog);
                ASSERT_EQ(buttons.size(), c.FLabels.size());
                for (size_t i = 0; i < buttons.size(); ++i) {
                    EXPECT_EQ(buttons[i]->GetLabel(), c.FLabels[i]);
                    // Ids restart at the dialog's id + 20 in every new dialog.
                    EXPECT_EQ(buttons[i]->GetId(), 10620 + static_cast<int>(i));
                    if (i > 0) {  // left to right in that order
                        EXPECT_LT(buttons[i - 1]->GetPosition().x, buttons[i]->GetPosition().x);
                    }
                }
                EXPECT_EQ(dialog.GetId(), 10600);
                EXPECT_EQ(dialog.GetTitle(), "Caption");
            },
            [&](DialogMessage& dialog) {
                if (c.FPressed < 0)
                    typeKey(&dialog, WXK_RETURN);
                else
                    click(buttonsOf(&dialog)[static_cast<size_t>(c.FPressed)]);
            });
        EXPECT_EQ(result, c.FResult);
    }
}

TEST(DialogMessage, OnlyAButtonEndsItAndEscapePressesTheOneThatBacksOut)
{
    FreshHome home("message-close");
    TestController controller;
    auto* dialog = new DialogMessage(nullptr);
    int result = -1;
    bool typed = false;
    Scenario("close attempts")
        .modal("show", [&] { result = dialog->showMessage("Stay?", "Caption", 10); })
        .waitFor("open", [] { return KxGuiTest::findDialog("DialogMessage") != nullptr; })
        // The close box and Alt+F4 reach the dialog as a close request.
        .step("close request", [&] { EXPECT_FALSE(dialog->Close()); })
        .modal("Alt+F4", [&] {
            typeKey(dialog, WXK_F4, wxMOD_ALT);
            typed = true;
        })
        .waitFor("typed", [&] { return typed; })
        .pause(200)
        .step("still open", [&] {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(dialog->IsModal());
        })
        .modal("Escape", [&] { typeKey(dialog, WXK_ESCAPE); })
        .waitFor("closed by No", [&] { return result != -1; })
        .run();
    EXPECT_EQ(result, 8);
    dialog->Destroy();

    // Escape answers Cancel where there is one, else No, else OK.
    const std::pair<int, int> escapes[] = {{2 | 8 | 16, 16}, {4 | 16, 16}, {4, 4}, {2 | 4, 4}};
    for (const auto& [flags, answer] : escapes)
        EXPECT_EQ(runBox("Question?", flags, [](DialogMessage&) {}, [](DialogMessage& box) { typeKey(&box, WXK_ESCAPE); }),
                  answer)
            << flags;
}

TEST(DialogMessage, TextKeepsItsAmpersandWrapsAndStaysOnTheScreen)
{
    FreshHome home("message-text");
    TestController controller;
    const wxRect workArea = WXUtils::displayWorkArea(nullptr);
    struct Case
    {
        const char* FName;
        wxString FText;
    };
    const Case cases[] = {
        {"ampersand", "Could not save Smith & Sons.jpg."},
        {"long sentence", repeat("The folder could not be written to. ", 20)},
        {"one long word", "/media/card/" + wxString('x', 3000) + ".jpg"},
        {"64 KiB", repeat("Lorem ipsum dolor sit amet, ", 2400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FName);
        runBox(
            c.FText, 4,
            [&](DialogMessage& dialog) {
                const wxString shown = dialog.FLabelMessage->GetLabelText();
                if (c.FText.length() < 100) {
                    EXPECT_EQ(shown, c.FText);
                    return;
                }
                // Lines of at most the text width; no character lost (up to the cut of a
                // text taller than the screen).
                EXPECT_GT(shown.Freq('\n'), 1);
                wxString joined(shown);
                joined.Replace("\n", "");
                wxString original(c.FText);
                original.Replace(" ", "");
                joined.Replace(" ", "");
                if (joined.EndsWith(L"\u2026")) {
                    joined.RemoveLast();
                    EXPECT_TRUE(original.StartsWith(joined));
                    EXPECT_EQ(dialog.FLabelMessage->GetToolTipText(), c.FText);
                } else {
                    EXPECT_EQ(joined, original);
                }
                EXPECT_LE(dialog.FLabelMessage->GetSize().x, DialogMessage::kTextWidth + 2);
                EXPECT_LE(dialog.GetSize().x, workArea.width);
                EXPECT_LE(dialog.GetSize().y, workArea.height);
                EXPECT_GT(dialog.GetSize().y, 100);
            },
            [&](DialogMessage& dialog) { click(buttonsOf(&dialog)[0]); });
    }
}
