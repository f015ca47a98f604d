// The progress dialog on the real controller: the texts and icon of each mode, the figures it
// shows, a close attempt vetoed, Cancel forwarded, and the end that waits for a question opened
// above it.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "UI/DialogProgress.h"
#include "UI/ProgressStep.h"
#include "UI/WindowSetup.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;

namespace
{

// Removes the setup window, if the controller has one, before the base destructor runs. Destroy()
// on a top-level window deletes it later, at idle time, so Hide() takes it off the screen at once.
struct ProgressController : KxGuiTest::TestControllerOf<KXController>
{
    ~ProgressController() override
    {
        if (WindowSetup* setup = getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }
};

std::string label(wxWindow* window) { return window->GetLabel().utf8_string(); }

// Undoes the wrapping: a line break that replaced a space becomes a space again, so two lines read
// as one sentence. GetLabelText() also leaves out mnemonic marks.
std::string oneLine(wxStaticText* text)
{
    wxString shown = text->GetLabelText();
    shown.Replace("\n", " ");
    return shown.utf8_string();
}

using namespace std::chrono_literals;

}  // namespace

TEST(DialogProgress, EveryModeShowsItsIconAndTextsAndEndsWithFour)
{
    FreshHome home("progress-modes");
    ProgressController controller;
    for (const char* mode : {"RecoverPhoto", "RecoverAV", "RecoverVideo", "RecoverFiles", "Undelete", "SaveFiles",
                             "Backup", "Wipe"}) {
        SCOPED_TRACE(mode);
        DialogProgress* dialog = nullptr;
        int result = -1;
        // The same variables go into the dialog and into the expected texts below, so a
        // placeholder left unfilled by the dialog shows as a difference.
        Translation::VariableSet device;
        device.set("Identifier", "/dev/sdz");
        Scenario(std::string("mode ") + mode)
            .step("create",
                  [&] { dialog = new DialogProgress(nullptr, wxID_ANY, "DialogProgress", wxDefaultPosition, wxSize(600, 300)); })
            .modal("run", [&] { result = dialog->runModal(mode, device); })
            .waitFor("shown", [&] { return dialog->IsModal() && dialog->finish(); })
            .waitFor("ended", [&] { return result != -1; })
            .run();
        // ASSERT, because the lines below would dereference a null pointer if the scenario had
        // stopped before the create step.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(result, DialogProgress::kEndCode);
        EXPECT_EQ(dialog->mode(), mode);
        // For RecoverPhoto the title key is DialogProgress.RecoverPhoto.Title. Expected texts come
        // from the translation lookup, so the test ties each text to its mode and leaves the
        // wording free.
        const std::string key = std::string("DialogProgress.") + mode;
        EXPECT_EQ(dialog->GetTitle().utf8_string(), controller.translateUTF8(key + ".Title", device));
        // Wrapped to the texts column: the same words.
        EXPECT_EQ(oneLine(dialog->FHeader), controller.translateUTF8(key + ".Header", device));
        EXPECT_EQ(oneLine(dialog->FWaitMessage), controller.translateUTF8(key + ".WaitMessage", device));
        EXPECT_EQ(label(dialog->FCancelCaption), "Cancel   ");
        EXPECT_TRUE(dialog->FIcon->GetBitmap().IsOk());
        EXPECT_EQ(dialog->FIcon->GetBitmap().GetWidth(), 64);
        EXPECT_TRUE(dialog->FCancelButton->GetBitmap().IsOk());
        // The icon column is as wide as the OEM border width.
        EXPECT_EQ(dialog->FIcon->GetMinSize().GetWidth(), 96);
        dialog->Destroy();
    }
}

TEST(DialogProgress, ShowsClampedFiguresTurnsCloseAndEscapeIntoCancelAndEndsOnlyAfterAQuestion)
{
    FreshHome home("progress-run");
    ProgressController controller;
    DialogProgress* dialog = nullptr;
    wxDialog* question = nullptr;
    int result = -1;
    int questionResult = -1;
    // Counts calls of the cancel handler: 1 from the close attempt, 2 from the clicks and 1 from
    // Escape make the 4 waited for below.
    int cancels = 0;
    Scenario("progress")
        .step("create",
              [&] {
                  dialog = new DialogProgress(nullptr, wxID_ANY, "DialogProgress", wxDefaultPosition, wxSize(600, 300));
                  dialog->setCancelHandler([&] { ++cancels; });
              })
        .modal("run", [&] { result = dialog->runModal("Undelete", Translation::VariableSet()); })
        .waitFor("shown", [&] { return dialog->IsModal(); })
        .step("first figures",
              [&] {
                  EXPECT_EQ(label(dialog->FPercentLabel), "0 %");
                  EXPECT_EQ(label(dialog->FTimeLabel), "Estimating the time left...");
                  EXPECT_EQ(dialog->FGauge->GetValue(), 0);
              })
        .step("figures",
              [&] {
                  // 3725 s is 1 h, 2 min and 5 s; with an hour to show, the seconds are dropped.
                  dialog->updateProgress(50, 3725);
                  EXPECT_EQ(label(dialog->FPercentLabel), "50 %");
                  EXPECT_EQ(label(dialog->FTimeLabel), "1 h 2 min left");
                  EXPECT_EQ(dialog->FGauge->GetValue(), 50);
                  // 140 is held at 100 for both label and gauge, and a negative time means
                  // unknown, which brings back the first text.
                  dialog->updateProgress(140, -5);
                  EXPECT_EQ(label(dialog->FPercentLabel), "100 %");
                  EXPECT_EQ(label(dialog->FTimeLabel), "Estimating the time left...");
                  EXPECT_EQ(dialog->FGauge->GetValue(), 100);
              })
        .step("unreadable blocks",
              [&] {
                  // Hidden while a scan reads everything; shown from the first unreadable block on.
                  EXPECT_FALSE(dialog->FUnreadableLabel->IsShown());
                  // The third argument is the figure put into the unreadable-blocks label. The two
                  // earlier calls went without it and left the label hidden.
                  dialog->updateProgress(60, 30, 2048);
                  EXPECT_TRUE(dialog->FUnreadableLabel->IsShown());
                  EXPECT_NE(label(dialog->FUnreadableLabel).find("2048"), std::string::npos)
                      << label(dialog->FUnreadableLabel);
                  dialog->updateProgress(61, 29, 2056);
                  EXPECT_NE(label(dialog->FUnreadableLabel).find("2056"), std::string::npos);
              })
        .step("a close attempt asks to stop, as Cancel does", [&] {
            EXPECT_FALSE(dialog->Close());
            EXPECT_EQ(cancels, 1);
        })
        .step("cancel twice",
              [&] {
                  // The second press must be passed on like the first: the dialog neither ends nor
                  // stops forwarding after one Cancel. The event names the button as its object,
                  // as a real click does.
                  for (int i = 0; i < 2; ++i) {
                      wxCommandEvent click(wxEVT_BUTTON, DialogProgress::kCancelId);
                      click.SetEventObject(dialog->FCancelButton);
                      dialog->FCancelButton->ProcessWindowEvent(click);
                  }
              })
        .step("Escape presses Cancel", [&] { KxDialogTest::pressEscape(dialog); })
        .waitFor("cancelled four times", [&] { return cancels == 4; })
        .step("still open",
              [&] {
                  // Cancel only asks. The dialog stays modal and refuses to close until finish()
                  // succeeds.
                  EXPECT_EQ(cancels, 4);
                  EXPECT_TRUE(dialog->IsModal());
                  EXPECT_FALSE(dialog->FAllowClose);
              })
        .modal("question",
               [&] {
                   // ShowModal() runs a loop of its own inside the dialog's, so this step returns
                   // only when the question is answered, and later steps run meanwhile.
                   question = new wxDialog(dialog, wxID_ANY, "question");
                   questionResult = question->ShowModal();
               })
        .waitFor("question shown", [&] { return question != nullptr && question->IsModal(); })
        .step("no end under the question",
              [&] {
                  // Modal loops have to end from the innermost outwards, so finish() refuses while
                  // the question is on top and changes nothing. It succeeds when called again
                  // after the answer.
                  EXPECT_FALSE(dialog->finish());
                  EXPECT_TRUE(dialog->IsModal());
                  EXPECT_TRUE(question->IsModal());
                  question->EndModal(wxID_OK);
              })
        .waitFor("question answered", [&] { return questionResult == wxID_OK; })
        .step("end", [&] { EXPECT_TRUE(dialog->finish()); })
        .waitFor("ended", [&] { return result != -1; })
        .run();
    EXPECT_EQ(result, DialogProgress::kEndCode);
    EXPECT_TRUE(dialog->FAllowClose);
    // Null if the scenario stopped before the question was made. The question is a child of the
    // dialog, so it is let go first.
    if (question)
        question->Destroy();
    dialog->Destroy();
}

TEST(DialogProgress, TheStepRefreshesOncePerSecondAndClosesAfterTheQuestionReturned)
{
    FreshHome home("progress-step");
    ProgressController controller;
    // A clock moved by hand and read by the step through a reference. Starting 300 ms into a
    // second leaves room for a tick 50 ms later within that same second.
    auto now = std::chrono::steady_clock::time_point(5000s + 300ms);
    ProgressStep step([&] { return now; });
    DialogProgress* dialog = nullptr;
    wxDialog* question = nullptr;
    int result = -1;
    int questionResult = -1;
    Scenario("step")
        .step("create",
              [&] {
                  dialog = new DialogProgress(nullptr, wxID_ANY, "DialogProgress", wxDefaultPosition, wxSize(600, 300));
                  step.begin(dialog);
              })
        .modal("run", [&] { result = dialog->runModal("SaveFiles", Translation::VariableSet()); })
        .waitFor("shown", [&] { return dialog->IsModal(); })
        .step("too little done to guess",
              [&] {
                  // 0.00005 is 0.005 %, shown as 0 %, and too small a share to work out a time
                  // from. It is painted all the same, hence true.
                  EXPECT_TRUE(step.refresh(0.00005));
                  EXPECT_EQ(label(dialog->FPercentLabel), "0 %");
                  EXPECT_EQ(label(dialog->FTimeLabel), "Estimating the time left...");
              })
        .step("a tick in the same second paints nothing",
              [&] {
                  // A marker text: a repaint would overwrite it, so its survival shows that the
                  // refresh at 5000.35 s left the label alone.
                  dialog->FTimeLabel->SetLabel("untouched");
                  now += 50ms;
                  EXPECT_FALSE(step.refresh(0.3));
                  EXPECT_EQ(label(dialog->FTimeLabel), "untouched");
              })
        .step("half after a minute",
              [&] {
                  // 60.05 s have passed since the start and half is done, so as much again is
                  // left: 1 min 0 s.
                  now += 60s;
                  EXPECT_TRUE(step.refresh(0.5));
                  EXPECT_EQ(label(dialog->FPercentLabel), "50 %");
                  EXPECT_EQ(label(dialog->FTimeLabel), "1 min 0 s left");
              })
        .step("overshoot",
              [&] {
                  now += 1s;
                  EXPECT_TRUE(step.refresh(1.4));
                  EXPECT_EQ(label(dialog->FPercentLabel), "100 %");
                  EXPECT_EQ(dialog->FGauge->GetValue(), 100);
              })
        .modal("question",
               [&] {
                   question = new wxDialog(dialog, wxID_ANY, "question");
                   questionResult = question->ShowModal();
               })
        .waitFor("question shown", [&] { return question != nullptr && question->IsModal(); })
        .step("the worker ended under the question",
              [&] {
                  // Asked twice, as repeated ticks would: each call is refused while the question
                  // is open, and neither ends the run or the question.
                  EXPECT_FALSE(step.end());
                  EXPECT_FALSE(step.end());
                  EXPECT_TRUE(question->IsModal());
                  EXPECT_EQ(result, -1);
                  question->EndModal(wxID_OK);
              })
        .waitFor("question answered", [&] { return questionResult == wxID_OK; })
        .waitFor("closed at the next tick", [&] { return step.end(); })
        .waitFor("ended", [&] { return result != -1; })
        .run();
    EXPECT_EQ(result, DialogProgress::kEndCode);
    // A successful end() lets go of the dialog. With none held there is nothing left to close, so
    // a further call reports true.
    EXPECT_EQ(step.dialog(), nullptr);
    EXPECT_TRUE(step.end());
    if (question)
        question->Destroy();
    dialog->Destroy();
}

TEST(DialogProgress, AQuestionEndsTheRunWithItsCodeAndTheDialogRunsAgainAsItWasLeft)
{
    FreshHome home("progress-question");
    ProgressController controller;
    ProgressStep step;
    DialogProgress* dialog = nullptr;
    int first = -1;
    int second = -1;
    Scenario("question")
        .step("create",
              [&] {
                  dialog = new DialogProgress(nullptr, wxID_ANY, "DialogProgress", wxDefaultPosition, wxSize(600, 300));
                  step.begin(dialog);
              })
        .modal("run", [&] { first = dialog->runModal("RecoverPhoto", Translation::VariableSet()); })
        .waitFor("shown", [&] { return dialog->IsModal(); })
        .step("a question comes",
              [&] {
                  // Figures to be recognised after the question, when the dialog runs a second
                  // time.
                  dialog->updateProgress(40, 10);
                  EXPECT_TRUE(step.endForQuestion());
                  EXPECT_FALSE(step.endForQuestion()) << "ended once";
              })
        .waitFor("the run ended for the question", [&] { return first != -1; })
        .step("the step keeps its dialog", [&] {
            // The code tells the caller that the run was broken off for a question and not
            // finished. Unlike a successful end(), endForQuestion() keeps the dialog, so the same
            // window can be run again.
            EXPECT_EQ(first, DialogProgress::kQuestionCode);
            EXPECT_EQ(step.dialog(), dialog);
            // A dialog is held but not running, so end() gives false although no question is open;
            // a caller must not take this state for done.
            EXPECT_FALSE(step.end()) << "not running: nothing to end";
        })
        .modal("again", [&] { second = dialog->runModalAgain(); })
        .waitFor("shown again", [&] { return dialog->IsModal(); })
        .step("as it was left", [&] {
            // runModalAgain() takes neither mode nor variables: the window keeps the 40 % from
            // before the question, and refuses closing as in the first run.
            EXPECT_EQ(label(dialog->FPercentLabel), "40 %");
            EXPECT_FALSE(dialog->FAllowClose);
            EXPECT_FALSE(dialog->Close()) << "no close while the worker runs";
        })
        .waitFor("the worker ended", [&] { return step.end(); })
        .waitFor("ended", [&] { return second != -1; })
        .run();
    EXPECT_EQ(second, DialogProgress::kEndCode);
    dialog->Destroy();
}
