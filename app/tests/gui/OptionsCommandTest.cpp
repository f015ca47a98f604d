// The options command on the real controller: Ctrl+O through the program's key filter opens the
// options dialog over the wizard; OK with another language relabels the wizard and stores the
// language, Cancel leaves both as they were.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "Application/KestrelixApp.h"
#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "UI/DialogOptions.h"
#include "UI/WindowSetup.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/stattext.h>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;

namespace
{

// The wizard goes with the controller (in the program the framework destroys it).
struct CommandController : KxDialogTest::TranslatedController<KXController>
{
    ~CommandController() override
    {
        if (WindowSetup* setup = getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }
    std::string storedLanguage() const
    {
        const Configuration::Value* value = userValues().findValue("Language");
        return value ? value->asString() : "<absent>";
    }
};

std::string headerOf(CommandController& controller)
{
    return std::string(controller.getSetupWindow()->FLabelHeader->GetLabel().utf8_str());
}

/// Ctrl+O as the program's key filter sees it, on the wizard, then the steps on the open
/// options dialog, which they end.
void pressCtrlO(CommandController& controller, const std::function<void(DialogOptions&)>& steps)
{
    WindowSetup* wizard = controller.getSetupWindow();
    bool returned = false;
    Scenario("Ctrl+O")
        .modal("press", [&] {
            wxKeyEvent event(wxEVT_KEY_DOWN);
            event.m_keyCode = 'O';
            event.SetControlDown(true);
            event.SetRawControlDown(true);
            event.SetEventObject(wizard);
            EXPECT_EQ(KestrelixApp::filterKeyEvent(event), 1);
            returned = true;
        })
        .waitFor("the options", [] { return KxGuiTest::findDialog("DialogOptions") != nullptr; })
        .step("act", [&] {
            auto* dialog = dynamic_cast<DialogOptions*>(KxGuiTest::findDialog("DialogOptions"));
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->GetParent(), wizard);
            steps(*dialog);
        })
        .waitFor("closed", [&] { return returned; })
        .run();
    EXPECT_EQ(KxGuiTest::findDialog("DialogOptions"), nullptr);
}

void chooseLanguage(DialogOptions& dialog, const wxString& entryStart)
{
    for (unsigned i = 0; i < dialog.FChoiceLanguage->GetCount(); ++i) {
        if (dialog.FChoiceLanguage->GetString(i).StartsWith(entryStart)) {
            dialog.FChoiceLanguage->SetSelection(static_cast<int>(i));
            return;
        }
    }
    ADD_FAILURE() << "no entry " << entryStart;
}

}  // namespace

TEST(OptionsCommand, CtrlOOnTheWizardOpensTheOptionsWhoseOKRelabelsItAndCancelChangesNothing)
{
    FreshHome home("options-command");
    CommandController controller;
    ASSERT_NE(controller.getSetupWindow(), nullptr);
    controller.useTranslations(KxDialogTest::translationFolder("options-command", {"de"}), "en");
    controller.getSetupWindow()->updateTexts();
    ASSERT_EQ(controller.getSetupWindow()->FShownPage, WindowSetup::kPageMode);
    const std::string english = headerOf(controller);
    ASSERT_EQ(english, "What would you like to do?");
    const std::string languageBefore = controller.storedLanguage();

    // Cancel after choosing German: neither the wizard nor the stored language changes.
    pressCtrlO(controller, [](DialogOptions& dialog) {
        chooseLanguage(dialog, "[de]");
        KxDialogTest::click(dialog.FButtonCancel);
    });
    EXPECT_EQ(headerOf(controller), english);
    EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), "en");
    EXPECT_EQ(controller.storedLanguage(), languageBefore);

    // OK with German: the wizard on screen speaks German and the language is stored.
    pressCtrlO(controller, [](DialogOptions& dialog) {
        chooseLanguage(dialog, "[de]");
        KxDialogTest::click(dialog.FButtonOK);
    });
    EXPECT_EQ(headerOf(controller), "Was möchten Sie tun?");
    EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), "de");
    EXPECT_EQ(controller.storedLanguage(), "de");

    // The command works again after a change, and OK without a change keeps the language.
    pressCtrlO(controller, [](DialogOptions& dialog) { KxDialogTest::click(dialog.FButtonOK); });
    EXPECT_EQ(headerOf(controller), "Was möchten Sie tun?");
    EXPECT_EQ(controller.storedLanguage(), "de");
}
