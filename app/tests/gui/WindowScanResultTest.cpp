// The results window on the real controller and the default data: its controls, texts and
// graphics, the status bar, the close cycle, the rows with their thumbnails and the preview.

#include "Harness.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "QMApp/ScanResult.h"
#include "UI/ThumbnailManager.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowSetup.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;

namespace
{

struct ResultsController : KxGuiTest::TestControllerOf<KXController>
{
    ~ResultsController() override
    {
        if (WindowSetup* setup = getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }
};

std::string label(wxWindow* window) { return window->GetLabel().utf8_string(); }

}  // namespace

TEST(WindowScanResult, OpensInListViewWithItsTextsGraphicsAndAnEmptyStatus)
{
    FreshHome home("results-open");
    ResultsController controller;
    WindowScanResult* window = nullptr;
    Scenario("open")
        .step("create", [&] {
            window = new WindowScanResult(nullptr, wxID_ANY, "WindowScanResult", wxDefaultPosition, wxSize(800, 600));
            window->Show();
        })
        .waitFor("status", [&] { return !window->FStatusBar->GetStatusText(0).empty(); })
        .run();
    ASSERT_NE(window, nullptr);
    const auto none = Application::Controller::noVariables();
    EXPECT_EQ(window->GetId(), WindowScanResult::kWindowId);
    EXPECT_EQ(window->GetTitle().utf8_string(), controller.translateUTF8("WindowScanResult.Title", none));
    EXPECT_EQ(label(window->FCaptionOpen), controller.translateUTF8("WindowScanResult.ButtonOpen", none));
    for (wxBitmapButton* button : {window->FButtonNewScan, window->FButtonPreview, window->FButtonProperties,
                                   window->FButtonOpen, window->FButtonOutputFolder, window->FButtonHelp})
        EXPECT_EQ(button->GetBitmap().GetWidth(), 48);
    EXPECT_TRUE(window->FList->HasFlag(wxLC_LIST));
    EXPECT_TRUE(window->GetMenuBar()->IsChecked(WindowScanResult::kItemViewListId));
    EXPECT_FALSE(window->FButtonOpen->IsEnabled());
    EXPECT_FALSE(window->GetMenuBar()->IsEnabled(WindowScanResult::kItemFilePropertiesId));
    EXPECT_EQ(window->FStatusBar->GetStatusText(0).utf8_string(), "Files found: 0");
    window->FAllowClose = true;
    window->Destroy();
    KxGuiTest::pumpEvents(50);
}
