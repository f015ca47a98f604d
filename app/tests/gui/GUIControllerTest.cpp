// The GUI controller on real windows: start-up on the default OEM data, the second instance,
// ticks inside modal loops, the splash, key chords, the fatal-error box and window placements.

#include "Harness.h"
#include "Platform/Locale.h"
#include "Platform/Thread.h"
#include "Utils/SingleInstance.h"

#include "AppTestSupport.h"
#include "Configuration/Group.h"
#include "OEM/Group.h"
#include "UI/WindowPlaceholder.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;
using KxGuiTest::TestController;

namespace
{
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(GUIController, StartsOnTheDefaultOEMAndWakesTheFirstInstanceOnASecondStart)
{
    FreshHome home("gui-start");
    TestController controller;
    ASSERT_TRUE(controller.getDebugLogSink());
    WindowPlaceholder* window = nullptr;
    KxAppTest::ChildResult second;
    std::thread secondStart;
    std::atomic<bool> secondEnded = false;
    Scenario("second start")
        .step("open the window", [&] {
            window = new WindowPlaceholder(nullptr);
            window->Show();
        })
        .step("start a second instance", [&] {
            // It waits for this one to answer, which it does in its ticks: not from this step.
            secondStart = std::thread([&] {
                second = KxAppTest::runSelf("GUIControllerChild.DISABLED_SecondInstance", {});
                secondEnded = true;
            });
        })
        .waitFor("the signal", [&] { return controller.FSecondarySignals > 0; }, 15000)
        .waitFor("the second start ended", [&] { return secondEnded.load(); }, 15000)
        .step("close the window", [&] { window->Destroy(); })
        .run();
    if (secondStart.joinable())
        secondStart.join();
    EXPECT_EQ(second.FExitCode, 0) << second.FOutput;
    // On this display the raised window says enough: a line for a terminal, no box.
    EXPECT_TRUE(contains(second.FOutput, "Kestrelix: Kestrelix is already running on this display")) << second.FOutput;
    EXPECT_FALSE(contains(second.FOutput, "message box:")) << second.FOutput;

    const std::string log = KxAppTest::readText(home.debugLog());
    // The file begins with the lines held before the user values were known: the first one.
    EXPECT_TRUE(contains(log.substr(0, log.find('\n')), "Using resource OEM")) << log.substr(0, 300);
    for (const char* line : {"AVF 0.1.0.0 AVS 0.1", "SingleInstanceID 'Kestrelix'", "ApplicationExecutablePath '",
                             "UserHomePath '", "StartupPath '", "Signal from secondary instance"})
        EXPECT_TRUE(contains(log, line)) << line;
}

TEST(GUIController, ASecondStartOnAnotherDisplayIsToldWhereTheRunningOneIsAndEndsWithZero)
{
    KX_REQUIRE_TOOL("xvfb-run");
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    FreshHome home("gui-start-elsewhere");
    TestController controller;
    KxAppTest::ChildResult second;
    std::thread secondStart;
    std::atomic<bool> secondEnded = false;
    Scenario("second start on another display")
        .step("start a second instance on a display of its own", [&] {
            secondStart = std::thread([&] {
                // Two servers started at once may pick one number: the loser is tried again.
                for (int attempt = 0; attempt < 3; ++attempt) {
                    second = KxAppTest::runSelf("GUIControllerChild.DISABLED_SecondInstance", {}, "xvfb-run -a");
                    if (!contains(second.FOutput, "xvfb-run: error"))
                        break;
                }
                secondEnded = true;
            });
        })
        .waitFor("the second start ended", [&] { return secondEnded.load(); }, 60000)
        .run(90000);
    if (secondStart.joinable())
        secondStart.join();
    EXPECT_EQ(second.FExitCode, 0) << second.FOutput;
    EXPECT_GT(controller.FSecondarySignals, 0) << "the running one is woken all the same";
    // Its user is told on their display (the scripted desktop prints the box) and on standard
    // error where the running one is.
    const std::string where = "Kestrelix is already running for you on display " + std::string(display) + " of " +
                              Platform::hostName() + " (process " + std::to_string(Platform::processId()) + ")";
    EXPECT_TRUE(contains(second.FOutput, "message box: Kestrelix is already running: " + where)) << second.FOutput;
    EXPECT_TRUE(contains(second.FOutput, "Kestrelix: " + where)) << second.FOutput;
}

TEST(GUIController, ASecondStartThatTheFirstDoesNotAnswerSaysSoAndEndsWithOne)
{
    FreshHome home("gui-start-silent");
    // The first instance holds the guard but never polls it (as a hung program would).
    struct Silent : Utils::SingleInstance
    {
        using SingleInstance::SingleInstance;
        void signalReceived() override {}
    } first("Kestrelix");
    ASSERT_TRUE(first.isFirstInstance());
    const auto started = std::chrono::steady_clock::now();
    const KxAppTest::ChildResult second = KxAppTest::runSelf("GUIControllerChild.DISABLED_SilentFirstInstance", {});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(second.FExitCode, 1) << second.FOutput;
    EXPECT_GE(waited, std::chrono::milliseconds(Application::Controller::kInstanceAnswerWaitMS));
    // The box shows the words of "FatalError.InstanceNotAnswering" (the scripted desktop
    // prints what it is asked to show).
    EXPECT_TRUE(contains(second.FOutput, "message box: Kestrelix cannot go on: Kestrelix is already running, but it "
                                         "does not answer"))
        << second.FOutput;
}

TEST(GUIControllerChild, DISABLED_SilentFirstInstance)
{
    // Ends the process with exit code 1 in its start-up, after the box.
    TestController controller;
    ADD_FAILURE() << "a second instance went on";
}

TEST(GUIControllerChild, DISABLED_SecondInstance)
{
    // Ends the process with exit code 0 during construction (on the first instance's display)
    // or in its start-up, after the box (on another display).
    TestController controller;
    ADD_FAILURE() << "a second instance went on";
}

TEST(GUIController, ModalLoopOpenedInsideATickKeepsGettingTicks)
{
    FreshHome home("gui-modal-ticks");
    TestController controller;
    int ticksInside = -1;
    bool opened = false;
    controller.FOnTick = [&] {
        if (opened)
            return;
        opened = true;
        wxDialog dialog(nullptr, wxID_ANY, "held");
        wxTimer closer;
        closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(wxID_OK); });
        closer.StartOnce(1000);
        const int before = controller.FTicks;
        dialog.ShowModal();
        ticksInside = controller.FTicks - before;
    };
    Scenario("modal in a tick").waitFor("the dialog was held", [&] { return ticksInside >= 0; }, 10000).run();
    controller.FOnTick = nullptr;
    EXPECT_GE(ticksInside, 15);
}

TEST(GUIController, SplashWaitsForTheMainWindowAndClosesAfterItsTime)
{
    FreshHome home("gui-splash");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("splash-on")));
    TestController controller;
    controller.FMainWindowShown = false;
    std::chrono::steady_clock::time_point shownAt;
    std::chrono::steady_clock::duration open{};
    Scenario("auto close")
        .pause(200)
        .step("no splash before the main window", [&] {
            EXPECT_EQ(controller.getSplashFrame(), nullptr);
            controller.FMainWindowShown = true;
        })
        .waitFor("the splash", [&] { return controller.getSplashFrame() != nullptr; })
        .step("its size", [&] {
            shownAt = std::chrono::steady_clock::now();
            // The 480 x 300 picture with a border of 5 pixels.
            EXPECT_EQ(controller.getSplashFrame()->GetClientSize(), wxSize(490, 310));
        })
        .waitFor("closed by time", [&] { return controller.getSplashFrame() == nullptr; }, 5000)
        .step("measure", [&] { open = std::chrono::steady_clock::now() - shownAt; })
        .run();
    // The overlay asks for one second. The start is taken when the poll notices
    // the splash, which a loaded machine can delay by hundreds of milliseconds,
    // so only an early close is caught here.
    EXPECT_GE(open, std::chrono::milliseconds(500));
}

TEST(GUIController, SplashWithoutAutoCloseClosesOnAClick)
{
    FreshHome home("gui-splash-click");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("splash-click")));
    TestController controller;
    Scenario("click")
        .waitFor("the splash", [&] { return controller.getSplashFrame() != nullptr; })
        .pause(300)
        .step("click the picture", [&] {
            // The mouse-down as wx delivers it to the picture under the pointer.
            wxWindow* picture = controller.getSplashFrame()->GetChildren().front();
            wxMouseEvent click(wxEVT_LEFT_DOWN);
            click.SetEventObject(picture);
            click.SetPosition(wxPoint(40, 40));
            picture->ProcessWindowEvent(click);
        })
        .waitFor("closed by the click", [&] { return controller.getSplashFrame() == nullptr; })
        .run();
}

TEST(GUIController, KeyChordsAdvanceOnTheirKeysAndStartAgainWhenReplaced)
{
    FreshHome home("gui-chords");
    TestController controller;
    using Application::KeySequence;
    controller.addKeySequence({KeySequence::kmControl, "Options", {'O'}, 0});
    controller.addKeySequence({0, "ToggleHDD", {'H'}, 0});
    controller.addKeySequence({0, "Secret", {'A', 'B', 'C'}, 2});  // a stored chord starts at 0

    struct Key
    {
        int FModifiers;
        int FCode;
        std::vector<std::string> FCompleted;
    };
    const Key keys[] = {
        {KeySequence::kmControl, 'O', {"Options"}},
        {0, 'O', {}},  // without Ctrl: no chord
        {0, 'H', {"ToggleHDD"}},
        {0, 'A', {}},
        {0, 'X', {}},  // a key that does not match leaves the progress
        {0, 'B', {}},
        {0, 'C', {"Secret"}},
        {0, 'C', {}},  // the completed chord starts again
    };
    for (const Key& key : keys) {
        controller.FKeySequences.clear();
        EXPECT_EQ(controller.matchKeyDown(key.FModifiers, key.FCode), !key.FCompleted.empty()) << key.FCode;
        EXPECT_EQ(controller.FKeySequences, key.FCompleted) << key.FCode;
    }
    controller.matchKeyDown(0, 'A');
    ASSERT_EQ(controller.getKeySequences().at("Secret")->FProgress, 1);
    controller.addKeySequence({0, "Secret", {'A', 'D'}, 0});
    EXPECT_EQ(controller.getKeySequences().at("Secret")->FProgress, 0);
    EXPECT_EQ(controller.getKeySequences().size(), 3u);
}

TEST(GUIController, FatalErrorBoxTextAndCaption)
{
    FreshHome home("gui-fatal");
    TestController controller;
    std::wstring text;
    std::wstring caption;
    struct Case
    {
        const char* FKey;
        const wchar_t* FText;
    };
    // An empty key, or one without a "FatalError." text, shows the message itself.
    for (const Case& c : {Case{"", L"Disk gone"}, Case{"NoSuchKey", L"Disk gone"}}) {
        controller.fatalErrorTexts("Disk gone", c.FKey, Application::Controller::noVariables(), text, caption);
        EXPECT_EQ(text, c.FText) << c.FKey;
        EXPECT_EQ(caption, L"Kestrelix cannot go on");
    }
}

TEST(GUIController, FatalErrorAfterStartShowsTheBoxAndEndsWithOne)
{
    FreshHome home("gui-fatal-exit");
    const KxAppTest::ChildResult child = KxAppTest::runSelf("GUIControllerChild.DISABLED_FatalError", {});
    EXPECT_EQ(child.FExitCode, 1) << child.FOutput;
    EXPECT_TRUE(contains(child.FOutput, "box: Out of luck / Kestrelix cannot go on")) << child.FOutput;
    EXPECT_TRUE(contains(child.FOutput, "Out of luck\n")) << child.FOutput;  // standard error
}

namespace
{
class ReportingDesktop : public KxGuiTest::ScriptedDesktop
{
public:
    void showMessageBox(const wxString& text, const wxString& caption) override
    {
        std::printf("box: %s / %s\n", text.utf8_str().data(), caption.utf8_str().data());
        std::fflush(stdout);
    }
};
}  // namespace

TEST(GUIControllerChild, DISABLED_FatalError)
{
    TestController controller;
    controller.setDesktopServices(std::make_unique<ReportingDesktop>());
    controller.fatalError(std::string("Out of luck"), "", Application::Controller::noVariables());
}

TEST(GUIController, MissingOEMValueInATickEndsThroughFatalError)
{
    FreshHome home("gui-tick-oem");
    const KxAppTest::ChildResult child = KxAppTest::runSelf("GUIControllerChild.DISABLED_MissingValueInTick", {});
    EXPECT_EQ(child.FExitCode, 1) << child.FOutput;
    EXPECT_TRUE(contains(child.FOutput, "box: Missing OEM value UI/Config/NoSuchValue")) << child.FOutput;
}

TEST(GUIControllerChild, DISABLED_MissingValueInTick)
{
    TestController controller;
    controller.setDesktopServices(std::make_unique<ReportingDesktop>());
    controller.FOnTick = [&] { (void)controller.oem().value("UI/Config/NoSuchValue"); };
    Scenario("a tick looks up a missing value").pause(2000).run();
    ADD_FAILURE() << "the tick went on";
}

TEST(GUIController, WindowPlacementSurvivesARestart)
{
    FreshHome home("gui-placement");
    const wxRect placed(123, 145, 420, 330);
    {
        TestController controller;
        WindowPlaceholder* window = nullptr;
        Scenario("place and close")
            .step("open", [&] {
                window = new WindowPlaceholder(nullptr);
                window->Show();
            })
            .pause(200)
            .step("move and size", [&] { window->SetSize(placed); })
            .waitFor("placed", [&] { return window->GetRect() == placed; })
            .step("close", [&] { window->Close(); })
            .run();
        EXPECT_EQ(controller.getConfigInt("Windows/WindowPlaceholder/X", -1), placed.x);
    }
    EXPECT_TRUE(contains(KxAppTest::readText(home.userValues()), "[/Windows/WindowPlaceholder]"));
    TestController restarted;
    WindowPlaceholder* window = nullptr;
    Scenario("restore")
        .step("open", [&] {
            window = new WindowPlaceholder(nullptr);
            window->Show();
        })
        .waitFor("where it was", [&] { return window->GetRect() == placed; })
        .step("close", [&] { window->Destroy(); })
        .run();
}

TEST(GUIController, ColumnWidthsAndFixedSizeDialogs)
{
    FreshHome home("gui-columns");
    TestController controller;
    KxGuiTest::ScopedFrame frame;
    auto* list = new wxListCtrl(frame.FFrame, wxID_ANY, wxDefaultPosition, wxSize(600, 200), wxLC_REPORT);
    for (int column = 0; column < 12; ++column)
        list->AppendColumn(wxString::Format("C%d", column), wxLIST_FORMAT_LEFT, 40 + column);
    Application::GUIController::saveColumnWidths(list, "WindowScanResult");
    Configuration::Group* stored = controller.getConfiguration()->findGroup("Windows/WindowScanResult");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getValues().size(), 12u);
    EXPECT_EQ(stored->findValue("Column00")->asInt(), 40);
    EXPECT_EQ(stored->findValue("Column11")->asInt(), 51);
    stored->findValue("Column03")->setInt(90);
    list->SetColumnWidth(5, 10);
    Application::GUIController::restoreColumnWidths(list, "WindowScanResult");
    EXPECT_EQ(list->GetColumnWidth(3), 90);
    EXPECT_EQ(list->GetColumnWidth(5), 45);

    // A dialog without a resize border is moved to its place but keeps its size.
    Configuration::Group* placement = controller.getConfiguration()->group("Windows/DialogAbout");
    for (const auto& [name, value] : {std::pair{"X", 70}, {"Y", 80}, {"W", 640}, {"H", 480}})
        placement->value(name)->setInt(value);
    wxDialog dialog(nullptr, wxID_ANY, "about", wxDefaultPosition, wxSize(500, 400), wxCAPTION);
    Application::GUIController::restoreWindowPlacement(&dialog, "DialogAbout");
    EXPECT_EQ(dialog.GetPosition(), wxPoint(70, 80));
    EXPECT_EQ(dialog.GetSize(), wxSize(500, 400));
    // A name without stored values leaves the window as it was made.
    Application::GUIController::restoreWindowPlacement(&dialog, "DialogNothingStored");
    EXPECT_EQ(dialog.GetPosition(), wxPoint(70, 80));
}
