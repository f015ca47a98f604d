// The wizard on the real controller: its first page by the OEM, the pages its buttons turn to
// and the modes they choose, the header, the scanning dialog before the device page, help, the
// drive tool, and closing it.

#include "Harness.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "Translation/TranslationDefinition.h"
#include "Translation/TranslationManager.h"
#include "UI/PageSelectAction.h"
#include "UI/PageSelectContentType.h"
#include "UI/PageSelectMode.h"
#include "UI/WindowScanningDevices.h"
#include "UI/WindowSetup.h"
#include "WXUtils/WXPushButtonController.h"

#include "KxTest/TestEnv.h"
#include "Utils/UnicodeConversion.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/evtloop.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <filesystem>
#include <memory>
#include <set>

#include <unistd.h>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;

namespace fs = std::filesystem;

namespace
{

// The real controller with a scripted desktop; its wizard goes with it (in the program the
// framework destroys it after the main loop).
struct WizardController : KxGuiTest::TestControllerOf<KXController>
{
    /// Device rescans asked for (each behind the scanning dialog).
    int FRescans = 0;
    // Counts the call first and then forwards it, so the real rescan still takes place and a test
    // can compare FRescans with the number of turns to the device page.
    void rescanDevices() override
    {
        ++FRescans;
        KXController::rescanDevices();
    }
    // Runs before the KXController part is destroyed, so getSetupWindow() can still be asked here.
    // A null answer means there is no window to remove.
    ~WizardController() override
    {
        if (WindowSetup* setup = getSetupWindow()) {
            // Hidden first because Destroy() on a top-level window only queues it for deletion;
            // the object itself goes later, when pending deletes are processed.
            setup->Hide();
            setup->Destroy();
        }
    }
};

// Sends the button event straight to the button instead of moving the mouse. The handlers have run
// when this returns, so a caller may check the mode on the next line, while a page turn has to be
// waited for. The assertion leaves only this helper: after a missing button the calling step still
// goes on.
void clickWizardButton(int id)
{
    wxWindow* button = wxWindow::FindWindowById(id, KXController::instance()->getSetupWindow());
    ASSERT_NE(button, nullptr) << "no button " << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    // An event built by hand has no source; without this a handler that asks for the event object
    // would get null.
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

// Dereferences without a check, so it may be used only while a controller with a setup window
// exists.
WindowSetup& shownWizard() { return *KXController::instance()->getSetupWindow(); }

std::string wizardHeader() { return std::string(shownWizard().FLabelHeader->GetLabel().utf8_str()); }

// Expected texts come from the running controller's own translations, so the tests compare with
// the language in use and not with fixed English strings.
std::string wizardText(const std::string& key)
{
    return KXController::instance()->translateUTF8(key, Application::Controller::noVariables());
}

// Builds a condition for waitFor. The page number is copied into it and FShownPage is read anew at
// each call, so it can be created long before the page is turned.
std::function<bool()> wizardShows(int page)
{
    return [page] { return shownWizard().FShownPage == page; };
}

}  // namespace

TEST(Wizard, OpensOnTheModePageAndTurnsPagesByItsButtons)
{
    // Declared before the controller so that it is in place when the controller starts and, by
    // reverse destruction, outlives it.
    FreshHome home("wizard-pages");
    WizardController controller;
    ASSERT_NE(controller.getSetupWindow(), nullptr);
    EXPECT_TRUE(controller.getSetupWindow()->IsShown());
    // No scenario has run yet, so construction alone must have chosen and shown the first page.
    EXPECT_EQ(shownWizard().FShownPage, WindowSetup::kPageMode);
    ASSERT_NE(shownWizard().FPageSelectMode, nullptr);
    EXPECT_EQ(wizardHeader(), wizardText("WindowSetup.HeaderSelectMode"));
    EXPECT_EQ(controller.getKeySequences().size(), 2u);

    // Filled by one step and compared in a later one; -1 marks it as not yet read.
    int modeBeforeBack = -1;
    Scenario("pages")
        .step("content scan", [] { clickWizardButton(PageSelectMode::kButtonContentScanId); })
        .waitFor("the content page", wizardShows(WindowSetup::kPageContentType))
        .step("its header", [] { EXPECT_EQ(wizardHeader(), wizardText("WindowSetup.HeaderSelectContentType")); })
        .step("photos", [&] {
            clickWizardButton(PageSelectContentType::kButtonRecoverPhotosId);
            EXPECT_EQ(controller.getMode(), KXController::kModePhotos);
        })
        .waitFor("the device page", wizardShows(WindowSetup::kPageDevice))
        .step("its header", [] { EXPECT_EQ(wizardHeader(), wizardText("WindowSetup.HeaderSelectDevice")); })
        .step("back to the mode page", [&] {
            modeBeforeBack = controller.getMode();
            // Turning the page by request and not by a button: the field is only set here, and the
            // wizard acts on it later, which is why a wait follows.
            shownWizard().FRequestedPage = WindowSetup::kPageContentType;
        })
        .waitFor("the content page", wizardShows(WindowSetup::kPageContentType))
        .step("back", [] { clickWizardButton(PageSelectContentType::kButtonBackId); })
        .waitFor("the mode page", wizardShows(WindowSetup::kPageMode))
        .step("the mode stays", [&] { EXPECT_EQ(controller.getMode(), modeBeforeBack); })
        .step("undelete", [] { clickWizardButton(PageSelectMode::kButtonUndeleteId); })
        .waitFor("the device page", wizardShows(WindowSetup::kPageDevice))
        .step("mode 6", [&] { EXPECT_EQ(controller.getMode(), KXController::kModeUndelete); })
        .step("the same page again changes nothing", [] {
            // The device page is already shown. Nothing visible could be waited for, so a short
            // pause gives a wrong second turn time to happen; it would also show as an extra
            // rescan in the count at the end.
            shownWizard().FRequestedPage = WindowSetup::kPageDevice;
        })
        .pause(100)
        .step("a new language keeps the header", [&] {
            // Refreshes the texts directly without switching the language. The header must be set
            // again for the page now shown, not for the first one.
            shownWizard().updateTexts();
            EXPECT_EQ(wizardHeader(), wizardText("WindowSetup.HeaderSelectDevice"));
        })
        .step("back to the first page", [&] { controller.resetWizardPage(); })
        .waitFor("the mode page", wizardShows(WindowSetup::kPageMode))
        .step("backup", [&] {
            clickWizardButton(PageSelectMode::kButtonBackupMediaId);
            EXPECT_EQ(controller.getMode(), KXController::kModeBackup);
        })
        .waitFor("the device page", wizardShows(WindowSetup::kPageDevice))
        .step("reset", [&] { controller.resetWizardPage(); })
        .waitFor("the mode page", wizardShows(WindowSetup::kPageMode))
        .step("wipe", [&] {
            clickWizardButton(PageSelectMode::kButtonWipeMediaId);
            EXPECT_EQ(controller.getMode(), KXController::kModeWipe);
        })
        .waitFor("the device page", wizardShows(WindowSetup::kPageDevice))
        .run();
    // Each turn to the device page rescanned once, behind the scanning dialog.
    EXPECT_EQ(controller.FRescans, 4);
    EXPECT_FALSE(KxGuiTest::findDialog("WindowScanningDevices"));
}

TEST(Wizard, WithoutUndeleteItOpensOnTheActionPageWhoseButtonsChooseTheModes)
{
    FreshHome home("wizard-action");
    // Must come before the controller is built, because the first page is already decided when its
    // constructor returns.
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("action-first")));
    WizardController controller;
    EXPECT_EQ(shownWizard().FShownPage, WindowSetup::kPageAction);
    EXPECT_EQ(wizardHeader(), wizardText("WindowSetup.HeaderSelectAction"));
    ASSERT_NE(shownWizard().FPageSelectAction, nullptr);
    EXPECT_FALSE(shownWizard().FPageSelectAction->FVideoOnly);
    EXPECT_EQ(shownWizard().FPageSelectAction->imageButton(PageSelectAction::kButtonRecoverPhotosId)->GetSize(),
              wxSize(140, 131));

    // Pairs an action page button with the mode that its click must leave in the controller.
    struct Choice
    {
        int FButton;
        int FMode;
    };
    const Choice choices[] = {{PageSelectAction::kButtonRecoverPhotosId, KXController::kModePhotos},
                              {PageSelectAction::kButtonRecoverAVId, KXController::kModeAudioVideo},
                              {PageSelectAction::kButtonRecoverFilesId, KXController::kModeAllFiles},
                              {PageSelectAction::kButtonBackupMediaId, KXController::kModeBackup},
                              {PageSelectAction::kButtonWipeMediaId, KXController::kModeWipe}};
    Scenario scenario("action page");
    for (const Choice& choice : choices) {
        // The choice is copied into the step, since the step runs only from run(), after the loop
        // has ended.
        scenario.step("choose " + std::to_string(choice.FButton), [&controller, choice] {
            clickWizardButton(choice.FButton);
            EXPECT_EQ(controller.getMode(), choice.FMode);
        });
        scenario.waitFor("the device page", wizardShows(WindowSetup::kPageDevice));
        // Here the reset leads to the action page, where the first test's led to the mode page: it
        // returns to the configured first page. Each choice thus starts from the same place.
        scenario.step("reset", [&controller] { controller.resetWizardPage(); });
        scenario.waitFor("the action page", wizardShows(WindowSetup::kPageAction));
    }
    scenario.step("help", [] { clickWizardButton(PageSelectAction::kButtonHelpId); });
    scenario.run();
    // Exactly one request also shows that the five choices before it asked the desktop for
    // nothing.
    ASSERT_EQ(controller.scripted().FRequests.size(), 1u);
    EXPECT_EQ(controller.scripted().FRequests[0].FKind, "open");
    // The help page shipped beside the program, its path with forward slashes.
    const std::string help = controller.scripted().FRequests[0].FText;
    // The resource path is joined without a separator, so it has to end with a slash itself.
    EXPECT_EQ(help, controller.getApplicationResourcePath() + "help/index.html");
    EXPECT_TRUE(fs::exists(help)) << help;
    // Its commands are the ones beside it: the set-up script of this source tree and this
    // build's program (tools/check-install looks at the installed page).
    const std::string page = KxAppTest::readText(help);
    const fs::path script = KxTest::sourceDir() / "tools/install-device-access";
    // Joining as a path adds no second slash after the one the resource path ends with, so the
    // string matches the one written in the page.
    const fs::path program = fs::path(controller.getApplicationResourcePath()) / "Kestrelix";
    // The search takes in the enclosing element on both sides, so the page must show exactly this
    // command with the full path and nothing around it. The next check fixes only the end of its
    // command and leaves its beginning free.
    EXPECT_NE(page.find("<code>sudo " + script.string() + "</code>"), std::string::npos) << page;
    EXPECT_NE(page.find("XAUTHORITY=\"$XAUTHORITY\" " + program.string() + "</code>"), std::string::npos) << page;
    EXPECT_EQ(::access(script.c_str(), X_OK), 0) << script;
    EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program;
    // The test is for the bare character, so the help page may not contain an at sign anywhere,
    // not even in ordinary text.
    EXPECT_EQ(page.find('@'), std::string::npos) << "a name left unconfigured";
}

TEST(Wizard, VideoOnlyActionPageAndTheDriveToolBehindTheWipeButton)
{
    FreshHome home("wizard-video");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("video-only")));
    WizardController controller;
    // The drive tool is looked for in the resource folder's "Driveward" folder among others.
    const std::string toolFolder = controller.getApplicationResourcePath() + "Driveward/";
    const auto& folders = controller.getSearchFolders();
    // The comparison is exact: the wide conversion and the closing slash must both match the entry
    // in the list.
    EXPECT_NE(std::find(folders.begin(), folders.end(), Utils::toWide(toolFolder)), folders.end());
    EXPECT_EQ(std::find(folders.begin(), folders.end(), Utils::toWide(controller.getStartupPath())), folders.end())
        << "never the start-up folder";

    ASSERT_NE(shownWizard().FPageSelectMode, nullptr);
    EXPECT_TRUE(shownWizard().FPageSelectMode->FWipeLaunchesDriveward);
    // Sets a known mode other than wipe, so that a wipe button which wrongly chose its mode would
    // be noticed below.
    controller.setMode(KXController::kModeUndelete);
    Scenario("video only")
        .step("wipe starts the tool (none here): mode and page stay", [&] {
            clickWizardButton(PageSelectMode::kButtonWipeMediaId);
            EXPECT_EQ(controller.getMode(), KXController::kModeUndelete);
        })
        .pause(100)
        .step("still the mode page", [] { EXPECT_EQ(shownWizard().FShownPage, WindowSetup::kPageMode); })
        .step("to the action page", [] { shownWizard().FRequestedPage = WindowSetup::kPageAction; })
        .waitFor("the action page", wizardShows(WindowSetup::kPageAction))
        .step("four wide buttons", [] {
            PageSelectAction* page = shownWizard().FPageSelectAction;
            // Leaves only this step when it fails, and keeps the lines below from using a null
            // page.
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->FVideoOnly);
            // A button that this layout leaves out is reported as null, so imageButton() may be
            // dereferenced only for the ids that are present.
            EXPECT_EQ(page->imageButton(PageSelectAction::kButtonRecoverPhotosId), nullptr);
            EXPECT_EQ(page->imageButton(PageSelectAction::kButtonRecoverFilesId), nullptr);
            for (int id : {PageSelectAction::kButtonRecoverAVId, PageSelectAction::kButtonBackupMediaId,
                           PageSelectAction::kButtonWipeMediaId, PageSelectAction::kButtonHelpId})
                EXPECT_EQ(page->imageButton(id)->GetSize(), wxSize(220, 131)) << id;
        })
        .step("video", [&] {
            clickWizardButton(PageSelectAction::kButtonRecoverAVId);
            // The same button id gives kModeAudioVideo on the full action page; the video-only
            // layout changes the mode behind it.
            EXPECT_EQ(controller.getMode(), KXController::kModeVideo);
        })
        .waitFor("the device page", wizardShows(WindowSetup::kPageDevice))
        .run();
}

TEST(Wizard, TheScanningDialogRescansOnceAfterItWasPainted)
{
    FreshHome home("wizard-scanning");
    WizardController controller;
    // Not null just while the dialog lives on the stack of the step below; the wait uses it as the
    // sign that the dialog is gone.
    WindowScanningDevices* dialog = nullptr;
    bool paintedWhenScanned = false;
    Scenario("scanning dialog")
        .modal("open it", [&] {
            WindowScanningDevices scanning(controller.getSetupWindow(), 0, "WindowScanningDevices", wxDefaultPosition,
                                           wxSize(400, 300));
            dialog = &scanning;
            EXPECT_EQ(std::string(scanning.GetTitle().utf8_str()), wizardText("WindowScanningDevices.Title"));
            EXPECT_EQ(std::string(scanning.FLabelMessage->GetLabel().utf8_str()),
                      wizardText("WindowScanningDevices.Message"));
            // Blocks in its own event loop. No step here closes the dialog, so it has to end
            // itself, and with the result 4.
            EXPECT_EQ(scanning.ShowModal(), 4);
            // Copied out while the dialog still exists; it is destroyed when the step returns,
            // before the check after run().
            paintedWhenScanned = scanning.FPainted;
            EXPECT_TRUE(scanning.FScanDone);
            dialog = nullptr;
        })
        .waitFor("it closed", [&] { return dialog == nullptr; })
        .run();
    EXPECT_TRUE(paintedWhenScanned);
}

TEST(Wizard, ClosingTheWizardEndsTheMainLoopWithZero)
{
    FreshHome home("wizard-close");
    WizardController controller;
    WindowSetup* setup = controller.getSetupWindow();
    // Closing asks the main loop to end; a safety timer ends it with 7 otherwise.
    wxTimer safety;
    // The code 7 differs from the expected 0, so a close that never ends the loop fails the test
    // after ten seconds instead of hanging it.
    safety.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->Exit(7);
    });
    safety.StartOnce(10000);
    // Queued so that the close happens once the main loop is running. Called directly, it would
    // come before there was a loop to end.
    wxTheApp->CallAfter([setup] { setup->Close(); });
    EXPECT_EQ(wxTheApp->OnRun(), 0);
    safety.Stop();
    // The close request itself was vetoed: the wizard still exists while the program ends.
    EXPECT_EQ(controller.getSetupWindow(), setup);
}

TEST(Wizard, EveryTextItLooksUpIsInTheEnglishTexts)
{
    FreshHome home("wizard-texts");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("record-definitions")));
    WizardController controller;
    // Without the recording switched on there would be no ids to check, so the test stops here.
    ASSERT_TRUE(controller.getTranslationManager()->FDefinitionEnabled);
    // Walks through the pages because texts are recorded as they are looked up: a page that was
    // never shown would add nothing to the check.
    Scenario("every page")
        .step("content scan", [] { clickWizardButton(PageSelectMode::kButtonContentScanId); })
        .waitFor("the content page", wizardShows(WindowSetup::kPageContentType))
        .step("photos", [] { clickWizardButton(PageSelectContentType::kButtonRecoverPhotosId); })
        .waitFor("the device page", wizardShows(WindowSetup::kPageDevice))
        .pause(200)
        .step("the action page", [] { shownWizard().FRequestedPage = WindowSetup::kPageAction; })
        .waitFor("the action page", wizardShows(WindowSetup::kPageAction))
        .step("new texts", [] { shownWizard().updateTexts(); })
        .run();
    std::set<std::string> ids;
    controller.getTranslationManager()->definitions().ids(ids);
    // The recording saw the pages' texts (it would pass vacuously on an empty set).
    for (const char* seen : {"WindowSetup.HeaderSelectDevice", "PageSelectAction.ButtonRecoverPhotos",
                             "PageSelectAction.ButtonExit", "WindowScanningDevices.Message"})
        EXPECT_EQ(ids.count(seen), 1u) << seen;
    const std::string english = KxAppTest::readText(KxTest::sourceDir() / "app/data/lng/en.lng");
    // The closing quote is part of the search, so an id is not taken as found when it is only the
    // beginning of a longer one: "PageSelectAction.ButtonRecover" would not match the entry for
    // "PageSelectAction.ButtonRecoverPhotos".
    for (const std::string& id : ids)
        EXPECT_NE(english.find("ID=\"" + id + "\""), std::string::npos) << id << " is not in en.lng";
}

TEST(Wizard, TheAgreementComesFirstAndIsAskedOncePerVersion)
{
    FreshHome home("wizard-agreement");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("licence-required")));
    // Held by pointer because the constructor itself waits in the agreement dialog, so it has to
    // run inside a modal step.
    std::unique_ptr<WizardController> controller;
    bool wizardHiddenMeanwhile = false;
    Scenario("agreement")
        .modal("start", [&] { controller = std::make_unique<WizardController>(); })
        .waitFor("the agreement", [] { return KxGuiTest::findDialog("DialogLicense") != nullptr; })
        .step("the wizard waits", [&] {
            // The constructor has not returned yet, so the pointer above is still null; the
            // half-started controller can be reached only through instance().
            KXController* kx = KXController::instance();
            wizardHiddenMeanwhile = kx && kx->getSetupWindow() && !kx->getSetupWindow()->IsShown();
        })
        .step("accept", [] { EXPECT_TRUE(KxGuiTest::endModal("DialogLicense", wxID_OK)); })
        .waitFor("the wizard", [&] { return controller && controller->getSetupWindow()->IsShown(); })
        .run();
    EXPECT_TRUE(wizardHiddenMeanwhile);
    ASSERT_TRUE(controller);
    // The version is part of the name, so another version finds no such value and has to ask
    // again.
    const std::string name = controller->getLongVersion() + "AcceptedLicence";
    EXPECT_EQ(controller->getConfiguration()->value(name)->asInt(), 1);
    // Saved at once, not only at the end.
    EXPECT_NE(KxAppTest::readText(home.userValues()).find(name), std::string::npos);
    // Ends the first controller before the second starts in the same home, so the second depends
    // on what was saved.
    controller.reset();

    // The same version asks no more.
    WizardController again;
    EXPECT_TRUE(again.getSetupWindow()->IsShown());
}

TEST(Wizard, TheMessageBoxAnswersWithThePressedButton)
{
    FreshHome home("wizard-message");
    WizardController controller;
    // Zero stands for no answer yet, and the last wait relies on it; the box must therefore return
    // something else.
    int answer = 0;
    Scenario("message")
        .modal("ask", [&] {
            // The qualified name bypasses virtual dispatch, so the box of KXController itself
            // opens, whatever the test controller puts in its place. The flags add up to 138. The
            // call blocks until the box is ended, and the code 2 given to endModal below must come
            // back unchanged as the answer.
            answer = controller.KXController::showMessage(L"Switch it on?", L"Question", 2 | 8 | 128,
                                                          controller.getSetupWindow());
        })
        .waitFor("the box", [] { return KxGuiTest::findDialog("DialogMessage") != nullptr; })
        .step("Yes", [] { EXPECT_TRUE(KxGuiTest::endModal("DialogMessage", 2)); })
        .waitFor("the answer", [&] { return answer != 0; })
        .run();
    EXPECT_EQ(answer, 2);
}
