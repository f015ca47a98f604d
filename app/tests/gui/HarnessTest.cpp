// The harness itself: steps in order, modal steps with ticks inside, and the check that fails a
// scenario on a broken text and keeps pictures of the windows.

#include "Harness.h"

#include "AppTestSupport.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/stattext.h>

using KxGuiTest::Scenario;

// Tries the scenario runner and the scripted desktop on themselves. Both scenarios chain their
// steps up to run(), and the lambdas write into locals captured by reference, which the checks
// read once run() has returned. One scenario is meant to pass, the other to fail, so the second
// runs under a reporter that collects failures in an array instead of failing the test. The
// desktop test needs no scenario: it queues an answer, makes the calls and reads back what was
// recorded.
TEST(Harness, StepsRunInOrderAndModalStepsLetTheNextOnesRunInsideTheLoop)
{
    std::vector<std::string> order;
    bool insideModal = false;
    Scenario("order")
        .step("one", [&] { order.push_back("one"); })
        .modal("open a dialog", [&] {
            wxDialog dialog(nullptr, wxID_ANY, "modal", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                            "DialogUnderTest");
            order.push_back("modal opens");
            // Blocks in a nested event loop, so the steps that follow have to run from inside it.
            // The push below is reached only after "close it" has ended the dialog, hence "inside"
            // comes before "modal closed" in the expected order.
            dialog.ShowModal();
            order.push_back("modal closed");
        })
        .waitFor("the dialog", [] { return KxGuiTest::findDialog("DialogUnderTest") != nullptr; })
        .step("inside", [&] {
            insideModal = true;
            order.push_back("inside");
        })
        .step("close it", [] { EXPECT_TRUE(KxGuiTest::endModal("DialogUnderTest", wxID_OK)); })
        .waitFor("closed", [&] { return order.back() == "modal closed"; })
        .run();
    EXPECT_TRUE(insideModal);
    EXPECT_EQ(order, (std::vector<std::string>{"one", "modal opens", "inside", "modal closed"}));
}

TEST(Harness, ABrokenTextFailsTheScenarioAndLeavesPicturesOfTheWindows)
{
    wxFrame* frame = nullptr;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        Scenario("broken")
            .step("show", [&] {
                frame = new wxFrame(nullptr, wxID_ANY, "Broken", wxPoint(50, 50), wxSize(200, 100));
                new wxStaticText(frame, wxID_ANY, "Before [UDS:PageSelectDevice.LabelMissing] after");
                frame->Show();
            })
            .step("never reached", [] { ADD_FAILURE() << "a step after a failure ran"; })
            .run();
    }
    frame->Destroy();
    // One failure is the broken text; a second would come from the step that must not run. ASSERT,
    // because the next line reads element 0.
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find("[UDS:PageSelectDevice.LabelMissing]"), std::string::npos) << message;
    const std::filesystem::path folder =
        KxTest::workDir() / "failures" / "Harness.ABrokenTextFailsTheScenarioAndLeavesPicturesOfTheWindows";
    // Windows an earlier test left open are pictured too: one of the pictures is the frame's.
    bool picture = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png") {
            // identify prints width, a literal x and height, so the 200 by 100 frame gives
            // "200x100".
            const KxTest::CommandResult size = KxTest::runCommand("identify -format %wx%h " + KxTest::shellQuote(entry.path().string()));
            picture = picture || (size.FExitCode == 0 && size.FOutput == "200x100");
        }
    EXPECT_TRUE(picture);
    // The failure was intended, so its pictures go; left behind, they could satisfy the check in a
    // later run.
    std::filesystem::remove_all(folder);
}

TEST(Harness, ScriptedDesktopAnswersAndRecords)
{
    KxGuiTest::ScriptedDesktop desktop;
    desktop.FFileAnswers.push_back(std::string("/tmp/card.img"));
    EXPECT_EQ(desktop.chooseFile(nullptr, "Open", "/tmp", "", "*.img", false), std::optional<std::string>("/tmp/card.img"));
    // The single queued answer was used up by the call before.
    EXPECT_EQ(desktop.chooseFile(nullptr, "Open", "/tmp", "", "*.img", false), std::nullopt);  // cancelled
    EXPECT_TRUE(desktop.shellOpen("https://example.org/help"));
    ASSERT_EQ(desktop.FRequests.size(), 3u);
    EXPECT_EQ(desktop.FRequests[2].FText, "https://example.org/help");

    int calls = 0;
    auto subscription = desktop.watchDeviceChanges([&](const Application::DeviceChange& change) {
        // Different weights show which changes arrived: one arrival and one removal make 1 + 10 =
        // 11. A call after the reset would add 1 and give 12.
        calls += change.FArrived ? 1 : 10;
    });
    desktop.fireDeviceChange({true, true, false});
    desktop.fireDeviceChange({false, true, false});
    subscription.reset();
    desktop.fireDeviceChange({true, false, false});
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(desktop.subscriberCount(), 0u);
}
