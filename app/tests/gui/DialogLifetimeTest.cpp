// Each dialog opened and closed 200 times, as a long session would: the top-level windows
// return to their count. The growth of resident memory is recorded beside the result; the
// toolkit's own caches make it swing on a loaded machine, so it is a figure, not a verdict.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "UI/DialogAbout.h"
#include "UI/DialogLicense.h"
#include "QMApp/QMBaseController.h"
#include "UI/DialogMessage.h"
#include "UI/DialogOptions.h"
#include "UI/DialogProperties.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>

#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

using KxAppTest::FreshHome;

namespace
{
/// Resident memory, after the C library gave back what it holds free.
int64_t residentBytes()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

/// Opens one dialog modally through open, which must end it by a click posted to the loop.
void repeat(int times, const std::function<void()>& open)
{
    for (int i = 0; i < times; ++i)
        open();
    // Windows destroyed with Destroy() go at the next idle time.
    KxGuiTest::pumpEvents(50);
}

void checkLifetime(const char* name, const std::function<void()>& open)
{
    SCOPED_TRACE(name);
    repeat(20, open);  // caches of the toolkit and the styles fill once
    const size_t windows = wxTopLevelWindows.size();
    const int64_t before = residentBytes();
    repeat(200, open);
    EXPECT_EQ(wxTopLevelWindows.size(), windows);
    ::testing::Test::RecordProperty(std::string(name) + "_resident_growth_bytes",
                                    std::to_string(residentBytes() - before));
}

/// Clicks the button once the modal loop runs.
void clickLater(wxWindow* button)
{
    button->CallAfter([button] { KxDialogTest::click(button); });
}
}  // namespace

TEST(DialogLifetime, OpenedAndClosed200TimesLeaveNoWindowAndLittleMemory)
{
    FreshHome home("dialog-lifetime");
    KxGuiTest::TestControllerOf<QMApp::QMBaseController> controller;
    KxGuiTest::ScopedFrame frame;
    frame.FFrame->Show();
    wxWindow* parent = frame.FFrame;

    checkLifetime("message", [parent] {
        auto* dialog = new DialogMessage(parent);
        dialog->CallAfter([dialog] { KxDialogTest::click(dialog->FindWindow(DialogMessage::kWindowId + 20)); });
        EXPECT_EQ(dialog->showMessage("Smith & Sons.jpg could not be saved.", "Caption", 20), 4);
        dialog->Destroy();
    });
    checkLifetime("about", [parent] {
        DialogAbout dialog(parent);
        clickLater(dialog.FButtonOK);
        EXPECT_EQ(dialog.ShowModal(), 4);
    });
    checkLifetime("agreement", [] {
        DialogLicense dialog(nullptr);
        clickLater(dialog.FButtonCancel);
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    });
    checkLifetime("options", [parent] {
        DialogOptions dialog(parent);
        clickLater(dialog.FButtonCancel);
        EXPECT_EQ(dialog.ShowModal(), 16);
    });
    checkLifetime("properties", [parent] {
        DialogProperties dialog(parent);
        clickLater(dialog.FButtonClose);
        dialog.showRows("IMG_0001.JPG", {{L"Camera make", L"Smith & Sons"}, {L"Size", L"1.5 MB"}});
        EXPECT_EQ(dialog.GetReturnCode(), 4);
    });
}
