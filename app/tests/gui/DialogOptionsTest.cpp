// The options dialog on a real window over the recovery program's controller: the language
// entries of the loaded translations in byte order with the current one selected, the folder
// chooser through the desktop, OK storing both values (read back from the user-value file
// after shutdown), Cancel storing nothing.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "Configuration/Group.h"
#include "QMApp/QMBaseController.h"
#include "UI/DialogOptions.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

using KxAppTest::FreshHome;
using KxDialogTest::click;
using KxGuiTest::Scenario;

namespace
{
using OptionsController = KxDialogTest::TranslatedController<QMApp::QMBaseController>;

std::vector<std::string> entriesOf(const DialogOptions& dialog)
{
    std::vector<std::string> entries;
    for (unsigned i = 0; i < dialog.FChoiceLanguage->GetCount(); ++i)
        entries.emplace_back(dialog.FChoiceLanguage->GetString(i).utf8_str());
    return entries;
}

/// Shows the options over a frame; the steps act on the open dialog and end it.
int runOptions(const std::function<void(DialogOptions&)>& steps)
{
    // Declared before the dialog, so it is destroyed after it: the parent has to outlive its
    // child.
    KxGuiTest::ScopedFrame frame;
    frame.FFrame->Show();
    DialogOptions dialog(frame.FFrame, wxID_ANY, "DialogOptions", wxDefaultPosition, wxSize(400, 200));
    int result = -1;
    Scenario("options")
        .modal("show", [&] { result = dialog.ShowModal(); })
        .waitFor("open", [] { return KxGuiTest::findDialog("DialogOptions") != nullptr; })
        .step("act", [&] { steps(dialog); })
        .waitFor("closed", [&] { return result != -1; })
        .run();
    return result;
}

/// The text of a key in the user-value file ("name=s:text"), "<absent>" without one.
std::string storedValue(const FreshHome& home, const std::string& key)
{
    // The newline put in front lets a key on the first line match like the others, and ties the
    // match to a line start, so a longer name that ends in the key is not taken for it.
    const std::string text = "\n" + KxAppTest::readText(home.userValues());
    const std::string start = "\n" + key + "=s:";
    const size_t at = text.find(start);
    if (at == std::string::npos)
        return "<absent>";
    // For "SaveDir=s:/a" as the first line the match is at 0 and the start is 11 characters long,
    // so the value runs from 11 up to the newline at 13 and gives "/a". Without a closing newline
    // substr() stops at the end of the text. An empty value gives "", which the tests tell apart
    // from "<absent>".
    const size_t begin = at + start.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}
}  // namespace

TEST(DialogOptions, LanguagesInByteOrderWithTheCurrentOneSelected)
{
    FreshHome home("options-languages");
    OptionsController controller;
    struct Case
    {
        std::vector<std::string> FFiles;
        std::vector<std::string> FEntries;
        int FSelected;
    };
    // The order is that of the language codes, not of the whole entries: de comes before de/de as
    // its prefix, whereas in the entries the slash (0x2F) would sort before the bracket (0x5D).
    // English is listed although no en file is asked for, and the selected index moves from 0 to 1
    // once de comes first.
    const Case cases[] = {
        {{"de_de"}, {"[de/de] German (Germany) / Deutsch (Deutschland)", "[en] English / English"}, 0},
        {{"de", "de_de"},
         {"[de] German / Deutsch", "[de/de] German (Germany) / Deutsch (Deutschland)", "[en] English / English"},
         1},
    };
    for (const Case& c : cases) {
        controller.useTranslations(KxDialogTest::translationFolder("options", c.FFiles), "de/de");
        const int result = runOptions([&](DialogOptions& dialog) {
            EXPECT_EQ(dialog.GetId(), 10900);
            EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
            EXPECT_EQ(dialog.FLabelLanguage->GetLabel(), "Sprache");  // de/de's own text
            EXPECT_EQ(entriesOf(dialog), c.FEntries);
            EXPECT_EQ(dialog.FChoiceLanguage->GetSelection(), c.FSelected);
            click(dialog.FButtonCancel);
        });
        EXPECT_EQ(result, 16);
    }
}

TEST(DialogOptions, OKStoresLanguageAndFolderCancelNothing)
{
    FreshHome home("options-store");
    const std::string chosen = (home.home() / "Recovered photos").string();
    {
        // The inner block destroys the controller before the file is read below.
        OptionsController controller;
        controller.useTranslations(KxDialogTest::translationFolder("store", {"de"}), "de");
        const std::string defaultFolder = controller.getDefaultSaveDirectory();
        auto& scripted = controller.scripted();

        // Cancel after choosing another language and folder stores neither.
        scripted.FFolderAnswers = {chosen};
        EXPECT_EQ(runOptions([&](DialogOptions& dialog) {
                      EXPECT_EQ(dialog.saveDirectory(), wxString::FromUTF8(defaultFolder));
                      // The entries are de and en, so index 1 is English. SetSelection() sends no
                      // event, so the dialog can learn of it only by reading the control.
                      dialog.FChoiceLanguage->SetSelection(1);  // en
                      click(dialog.FButtonSaveDir);
                      // The dialog shows the new folder at once, while the controller keeps the
                      // old one until OK.
                      EXPECT_EQ(dialog.saveDirectory(), wxString::FromUTF8(chosen));
                      click(dialog.FButtonCancel);
                  }),
                  16);
        EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), "de");
        EXPECT_EQ(controller.getSaveDirectory(), defaultFolder);

        // The chooser starts at the folder shown and is titled by the translation; a cancelled
        // chooser keeps the folder text; OK stores both.
        scripted.FRequests.clear();
        // One answer for each click: a folder first, then no value, which stands for a cancelled
        // chooser.
        scripted.FFolderAnswers = {chosen, std::nullopt};
        EXPECT_EQ(runOptions([&](DialogOptions& dialog) {
                      dialog.FChoiceLanguage->SetSelection(1);
                      click(dialog.FButtonSaveDir);
                      click(dialog.FButtonSaveDir);
                      EXPECT_EQ(dialog.saveDirectory(), wxString::FromUTF8(chosen));
                      click(dialog.FButtonOK);
                  }),
                  4);
        ASSERT_EQ(scripted.FRequests.size(), 2u);
        EXPECT_EQ(scripted.FRequests[0].FText, "Choose the folder for recovered files");
        EXPECT_EQ(scripted.FRequests[0].FDetail, defaultFolder);
        // The second chooser starts at the folder just picked, though the controller has not
        // stored it yet.
        EXPECT_EQ(scripted.FRequests[1].FDetail, chosen);
        EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), "en");
        EXPECT_EQ(controller.getSaveDirectory(), chosen);
    }
    EXPECT_EQ(storedValue(home, "Language"), "en");
    EXPECT_EQ(storedValue(home, "SaveDir"), chosen);

    // OK with the default folder shown clears "SaveDir"; Return presses OK.
    {
        OptionsController controller;
        // Starts from a folder other than the default, so that the empty value read at the end
        // shows that OK replaced it.
        controller.setSaveDirectory(chosen);
        controller.scripted().FFolderAnswers = {controller.getDefaultSaveDirectory()};
        bool typed = false;
        KxGuiTest::ScopedFrame frame;
        frame.FFrame->Show();
        DialogOptions dialog(frame.FFrame);
        int result = -1;
        Scenario("default folder")
            .modal("show", [&] { result = dialog.ShowModal(); })
            .waitFor("open", [] { return KxGuiTest::findDialog("DialogOptions") != nullptr; })
            .step("choose the default", [&] { click(dialog.FButtonSaveDir); })
            .modal("Return", [&] {
                // Return goes to the focused control, so OK gets the focus first. The flag is set
                // after the key call has returned, and the last wait asks for it as well as the
                // result, so the scenario does not finish while this step is still running.
                dialog.FButtonOK->SetFocus();
                KxDialogTest::typeKey(&dialog, WXK_RETURN);
                typed = true;
            })
            .waitFor("closed", [&] { return typed && result != -1; })
            .run();
        EXPECT_EQ(result, 4);
        EXPECT_EQ(controller.getSaveDirectory(), controller.getDefaultSaveDirectory());
    }
    // The key is still in the file with an empty text; a removed key would read as "<absent>".
    EXPECT_EQ(storedValue(home, "SaveDir"), "");
    EXPECT_EQ(storedValue(home, "Language"), "en");
}

TEST(DialogOptions, WithoutACurrentTranslationOKStoresOnlyTheFolder)
{
    FreshHome home("options-no-language");
    const std::string chosen = (home.home() / "Elsewhere").string();
    {
        OptionsController controller;
        // The empty name leaves the controller without a current language although a translation
        // is loaded, hence no selected entry.
        controller.useTranslations(KxDialogTest::translationFolder("none", {"de"}), "");
        controller.scripted().FFolderAnswers = {chosen};
        EXPECT_EQ(runOptions([&](DialogOptions& dialog) {
                      EXPECT_EQ(dialog.FChoiceLanguage->GetSelection(), wxNOT_FOUND);
                      click(dialog.FButtonSaveDir);
                      click(dialog.FButtonOK);
                  }),
                  4);
        EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), "");
    }
    EXPECT_EQ(storedValue(home, "SaveDir"), chosen);
    // Nothing was selected, so OK must not write the key at all, not even with an empty text.
    EXPECT_EQ(storedValue(home, "Language"), "<absent>");
}
