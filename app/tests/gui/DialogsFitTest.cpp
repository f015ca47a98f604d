// Every question of the translations, the progress dialog in every mode, the typed wipe
// confirmation and the options at the screen size of the run (the gui run's 1280x1024 and the
// gui-1024x768 run's smaller screen; suites named "...Fit" run in both): each text's best size
// fits inside its control and the control inside its dialog, the dialog stays on the screen,
// buttons keep their natural size, and a question stands centred over the window it was asked
// from, also when it is asked again.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "Translation/Translation.h"
#include "UI/DialogMessage.h"
#include "UI/DialogOptions.h"
#include "UI/DialogProgress.h"
#include "UI/DialogWipeModel.h"
#include "UI/WindowSetup.h"
#include "WXUtils/TextFitting.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

using KxAppTest::FreshHome;
using KxDialogTest::click;
using KxGuiTest::Scenario;

namespace
{

struct FitController : KxGuiTest::TestControllerOf<KXController>
{
    ~FitController() override
    {
        if (WindowSetup* setup = getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }
};

std::string where(const wxWindow* window)
{
    const wxRect r = window->GetScreenRect();
    return window->GetName().utf8_string() + " '" + window->GetLabel().utf8_string().substr(0, 60) + "' at " +
           std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

/// The window on the screen, the dialog's controls inside its client area, each shown text
/// and button at least as large as it asks to be.
void expectFits(wxWindow* dialog)
{
    const wxRect screen = WXUtils::displayWorkArea(dialog);
    EXPECT_TRUE(screen.Contains(dialog->GetScreenRect())) << where(dialog);
    const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
    for (wxWindow* child : dialog->GetChildren()) {
        if (!child->IsShown())
            continue;
        EXPECT_TRUE(client.Contains(child->GetRect())) << where(child) << " in " << where(dialog);
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child)) {
            // Labels with wxST_NO_AUTORESIZE are sized by their sizer: their text must fit all
            // the same.
            const wxSize best = child->GetBestSize();
            const wxSize size = child->GetSize();
            EXPECT_GE(size.x + 1, best.x) << where(child);
            EXPECT_GE(size.y + 1, best.y) << where(child);
        }
    }
}

/// The dialog's centre lies on its parent's, unless the screen's edge moved it.
void expectCentredOver(wxWindow* dialog, wxWindow* parent)
{
    const wxRect mine = dialog->GetScreenRect();
    const wxRect theirs = parent->GetScreenRect();
    const wxRect screen = WXUtils::displayWorkArea(dialog);
    const auto centre = [](const wxRect& r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); };
    const bool atEdge = mine.x <= screen.x || mine.y <= screen.y || mine.GetRight() >= screen.GetRight() ||
                        mine.GetBottom() >= screen.GetBottom();
    if (atEdge)
        return;
    EXPECT_LE(std::abs(centre(mine).x - centre(theirs).x), 2) << where(dialog) << " over " << where(parent);
    EXPECT_LE(std::abs(centre(mine).y - centre(theirs).y), 2) << where(dialog) << " over " << where(parent);
}

/// The variables the questions get, as long as they really come.
Translation::VariableSet questionVariables(KXController& controller)
{
    Translation::VariableSet variables;
    const std::string path = "/media/ann/Backup disk of the family/Photos of 2023/Holiday in the mountains/card.img";
    variables.set("Filename", path);
    variables.set("FileName", path);
    variables.set("Path", path);
    variables.set("Reason", "it holds the folder for recovered files (/home/ann/Recovered), which must stay");
    variables.set("Result", controller.resultText(ErrorCodes::resOutOfSpace));
    variables.set("Saved", 118);
    variables.set("NotSaved", 27);
    variables.set("Failed", 25);
    // The work folders a scan tried, one line each with why it took no file.
    variables.set("Folders", "/home/ann/Pictures/Kestrelix work folder: Kestrelix may not write there\n"
                             "/var/tmp: it lies on the device being scanned\n"
                             "/media/ann/Backup disk of the family/Recovered: 1.2 GiB free, 4.0 GiB needed");
    variables.set("Incomplete", 20);
    // A second start told where the running one is.
    variables.set("Display", "workstation.example.org:10.0");
    variables.set("Host", "workstation-of-the-family");
    variables.set("Process", "4194303");
    std::string failed;
    std::string incomplete;
    for (int i = 0; i < 20; ++i) {
        failed += "IMG_" + std::to_string(1000 + i) + ".JPG: " + controller.resultText(ErrorCodes::resIOError) + "\n";
        incomplete += (i ? "\n" : "") + std::string("MVI_") + std::to_string(2000 + i) + ".MOV";
    }
    variables.set("FailedFiles", failed + "+5");
    variables.set("IncompleteFiles", incomplete);
    // The end of a run.
    variables.set("SaveFolder", "/media/ann/Backup disk of the family/Recovered/2026-12-18 0301");
    variables.set("SavedLine", controller.translateUTF8("DialogSave.SavedLine", variables));
    variables.set("ScanNote", controller.translateUTF8("DialogSave.ScanCancelledNote", variables));
    variables.set("IncompleteNote", controller.translateUTF8("DialogSave.IncompleteNote", variables));
    // The device of a backup or a wipe, and how far it went.
    variables.set("DeviceName", "SanDisk Extreme PRO SDXC UHS-I Card Reader Writer 128GB (/dev/sdc)");
    variables.set("DeviceSize", uint64_t{128043712512});
    variables.set("MountPoint", "/media/ann/EOS_DIGITAL, /media/ann/EOS_DIGITAL1");
    variables.set("Size", uint64_t{128043712512});
    variables.set("Done", uint64_t{64021856256});
    variables.set("Needed", uint64_t{128043712512});
    variables.set("Free", uint64_t{14234567890});
    variables.set("Folder", "/media/ann/Backup disk of the family/Photos of 2023/Holiday in the mountains");
    variables.set("Unreadable", 1234);
    // A failing card: the sentences about what could not be read, as the end message puts them,
    // with those about a lost start and about files beyond the end of a device that ends
    // early (twenty named, the rest counted).
    variables.set("UnreadableFolderSectors", 8);
    variables.set("BackupUnreadable", 1);
    variables.set("LostVolumes", 1);
    variables.set("MissingBytes", uint64_t{4123456789});
    variables.set("BeyondEnd", 31);
    variables.set("CutAtEnd", 1);
    variables.set("FoldersBeyondEnd", 2);
    std::string beyond;
    for (int i = 0; i < 20; ++i)
        beyond += "DCIM/100CANON/Holiday in the mountains/IMG_" + std::to_string(3000 + i) + ".JPG\n";
    variables.set("BeyondEndFiles", beyond + "+11");
    std::string note;
    for (const char* key : {"DialogSave.UnreadableFilesText", "DialogSave.UnreadableFoldersText",
                            "DialogSave.StartUnreadableText", "DialogSave.BackupUnreadableText",
                            "DialogSave.VolumeStartsLostText", "DialogSave.SearchedDeviceText",
                            "DialogSave.DeviceEndsEarlyText", "DialogSave.BeyondEndFilesText",
                            "DialogSave.CutAtEndText", "DialogSave.FoldersBeyondEndText"}) {
        note += '\n';
        note += controller.translateUTF8(key, variables);
    }
    variables.set("UnreadableNote", note);
    return variables;
}

/// The questions of the translations: every "<Window>.<Name>Title" with a "...Text" or
/// "...Message" beside it.
std::vector<std::pair<std::string, std::string>> questions(KXController& controller)
{
    std::vector<std::pair<std::string, std::string>> found;
    const Translation::Translation* english = controller.getTranslationManager()->findTranslation("en");
    for (const auto& [id, entry] : english->strings()) {
        if (id.size() < 6 || id.compare(id.size() - 5, 5, "Title") != 0)
            continue;
        const std::string stem = id.substr(0, id.size() - 5);
        for (const char* suffix : {"Text", "Message"})
            if (english->hasString(stem + suffix) && stem != "DialogWipe.TypeModel")
                found.emplace_back(id, stem + suffix);
    }
    return found;
}

}  // namespace

TEST(DialogsFit, EveryQuestionFitsAndStandsCentredOverItsParent)
{
    FreshHome home("fit-questions");
    FitController controller;
    const Translation::VariableSet variables = questionVariables(controller);
    const auto list = questions(controller);
    ASSERT_GE(list.size(), 15u);
    wxWindow* wizard = controller.getSetupWindow();
    for (const auto& [title, text] : list) {
        SCOPED_TRACE(text);
        const wxString body = controller.translate(text, variables);
        const wxString caption = controller.translate(title, variables);
        const int flags = body.Contains("?") ? KXController::kYes | KXController::kNo | KXController::kFocusNo
                                             : KXController::kOK;
        int answer = -1;
        Scenario("question")
            .modal("ask", [&] { answer = controller.showMessage(body.ToStdWstring(), caption.ToStdWstring(), flags, wizard); })
            .waitFor("open", [] { return KxGuiTest::findDialog("DialogMessage") != nullptr; })
            .pause(100)
            .step("fits", [&] {
                wxDialog* dialog = KxGuiTest::findDialog("DialogMessage");
                expectFits(dialog);
                expectCentredOver(dialog, wizard);
                KxGuiTest::endModal("DialogMessage", DialogMessage::kOK);
            })
            .waitFor("answered", [&] { return answer != -1; })
            .run();
    }
}

// The scan's question about space, asked over the progress dialog, answered and asked again:
// each time over the dialog, with its buttons whole.
TEST(DialogsFit, AQuestionAskedAgainOverTheProgressDialogStandsOverIt)
{
    FreshHome home("fit-again");
    FitController controller;
    auto* progress = new DialogProgress(controller.getSetupWindow(), wxID_ANY, "DialogProgress", wxDefaultPosition,
                                        wxSize(600, 300));
    int ended = -1;
    int asked = 0;
    Scenario scenario("asked again");
    scenario.modal("progress", [&] { ended = progress->runModal("RecoverPhoto", Translation::VariableSet()); })
        .waitFor("progress open", [&] { return progress->IsModal(); });
    for (int round = 0; round < 3; ++round) {
        scenario
            .modal("ask",
                   [&] {
                       controller.showMessage(controller.translate("DialogSave.OutOfSpaceText", KXController::noVariables()),
                                              controller.translate("DialogSave.OutOfSpaceTitle", KXController::noVariables()),
                                              KXController::kYes | KXController::kNo, progress);
                       ++asked;
                   })
            .waitFor("open", [] { return KxGuiTest::findDialog("DialogMessage") != nullptr; })
            .pause(100)
            .step("fits", [&] {
                wxDialog* dialog = KxGuiTest::findDialog("DialogMessage");
                expectFits(dialog);
                expectCentredOver(dialog, progress);
                KxGuiTest::endModal("DialogMessage", DialogMessage::kYes);
            })
            .waitFor("answered", [&, round] { return asked == round + 1; });
    }
    scenario.waitFor("progress ends", [&] { return progress->finish(); }).waitFor("ended", [&] { return ended != -1; }).run();
    EXPECT_EQ(asked, 3);
    progress->Destroy();
}

TEST(DialogsFit, ProgressTextsFitInEveryMode)
{
    FreshHome home("fit-progress");
    FitController controller;
    Translation::VariableSet device;
    device.set("FileName", "/media/ann/Backup disk of the family/Photos of 2023/Holiday in the mountains/card.img");
    device.set("HardwareModel", "SanDisk Extreme PRO SDXC UHS-I Card Reader Writer 128GB");
    for (const char* mode : {"RecoverPhoto", "RecoverAV", "RecoverVideo", "RecoverFiles", "Undelete", "SaveFiles",
                             "Backup", "Wipe"}) {
        SCOPED_TRACE(mode);
        auto* dialog = new DialogProgress(controller.getSetupWindow(), wxID_ANY, "DialogProgress", wxDefaultPosition,
                                          wxSize(600, 300));
        int result = -1;
        Scenario(std::string("progress ") + mode)
            .modal("run", [&] { result = dialog->runModal(mode, device); })
            .waitFor("shown", [&] { return dialog->IsModal(); })
            .pause(100)
            .step("fits", [&] {
                // No figure for the time left before there is one.
                EXPECT_EQ(dialog->FTimeLabel->GetLabel(), "Estimating the time left...");
                expectFits(dialog);
                expectCentredOver(dialog, controller.getSetupWindow());
                dialog->updateProgress(37, 4000);
                dialog->Layout();
                expectFits(dialog);
            })
            .waitFor("ended", [&] { return dialog->finish(); })
            .waitFor("closed", [&] { return result != -1; })
            .run();
        dialog->Destroy();
    }
}

TEST(DialogsFit, TheTypedWipeConfirmationFits)
{
    FreshHome home("fit-wipe");
    FitController controller;
    Translation::VariableSet variables;
    variables.set("HardwareModel", "SanDisk Extreme PRO SDXC UHS-I Card Reader Writer 128GB with a long name");
    variables.set("DeviceSize", uint64_t{128043712512});
    variables.set("UniquePath", "/dev/sdc");
    variables.set("MountPoint", "/media/ann/EOS_DIGITAL, /media/ann/EOS_DIGITAL1");
    variables.set("ModelLine", controller.translateUTF8("DialogWipe.ModelLine", variables));
    DialogWipeModel* dialog = nullptr;
    int result = -1;
    Scenario("wipe model")
        .modal("ask", [&] {
            dialog = new DialogWipeModel(controller.getSetupWindow(), controller.translate("DialogWipe.TypeModelTitle", variables),
                                         controller.translate("DialogWipe.TypeModelText", variables), "WIPE");
            result = dialog->ShowModal();
        })
        .waitFor("open", [&] { return dialog && dialog->IsModal(); })
        .pause(100)
        .step("fits", [&] {
            expectFits(dialog);
            dialog->EndModal(wxID_CANCEL);
        })
        .waitFor("closed", [&] { return result != -1; })
        .run();
    if (dialog)
        dialog->Destroy();
}

// The folder field shows the whole path where it fits, else its two ends with the middle left
// out and the whole path as tooltip; no control covers another; Escape cancels.
TEST(DialogsFit, TheOptionsShowTheSaveFolderAndEscapeCancels)
{
    FreshHome home("fit-options");
    FitController controller;
    const std::string shortFolder = "/home/ann/Recovered";
    const std::string longFolder =
        "/media/ann/Backup disk of the family/Recovered photos and videos/From the card of the holiday camera/2023";
    for (const std::string& folder : {shortFolder, longFolder}) {
        SCOPED_TRACE(folder);
        KXController::setSaveDirectory(folder);
        DialogOptions dialog(controller.getSetupWindow());
        int result = -1;
        bool typed = false;
        bool refitted = false;
        Scenario("options")
            .modal("show", [&] { result = dialog.ShowModal(); })
            .waitFor("open", [] { return KxGuiTest::findDialog("DialogOptions") != nullptr; })
            // The dialog fits itself again once shown, in a call queued as it opened; one queued
            // now runs after it. A busy machine may take longer than any fixed pause for that.
            .step("behind the refit", [&] { dialog.CallAfter([&] { refitted = true; }); })
            .waitFor("refitted", [&] { return refitted; })
            .pause(100)
            .step("fits", [&] {
                expectFits(&dialog);
                EXPECT_FALSE(dialog.FTextSaveDir->GetRect().Intersects(dialog.FButtonSaveDir->GetRect()));
                EXPECT_FALSE(dialog.FLabelSaveDir->GetRect().Intersects(dialog.FTextSaveDir->GetRect()));
                EXPECT_EQ(dialog.saveDirectory(), wxString::FromUTF8(folder));
                EXPECT_EQ(dialog.FTextSaveDir->GetToolTipText(), wxString::FromUTF8(folder));
                const wxString shown = dialog.FTextSaveDir->GetValue();

                EXPECT_LE(dialog.FTextSaveDir->GetTextExtent(shown).x, dialog.FTextSaveDir->GetClientSize().x);
                if (folder == shortFolder) {
                    EXPECT_EQ(shown, wxString::FromUTF8(folder));
                } else if (shown != wxString::FromUTF8(folder)) {
                    // Both ends of the path stay: where it lies and its last folder.
                    EXPECT_TRUE(shown.StartsWith("/media/ann/")) << shown;
                    EXPECT_TRUE(shown.EndsWith("camera/2023")) << shown;
                }
            })
            .step("Escape", [&] {
                KxDialogTest::pressEscape(&dialog);
                typed = true;
            })
            .waitFor("closed", [&] { return typed && result != -1; })
            .run();
        EXPECT_EQ(result, 16);
    }
}
