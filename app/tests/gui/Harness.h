#pragma once
// The GUI test harness: scenarios that drive real wxGTK windows under Xvfb (tests/gui/run-gui-tests
// gives each run a fresh home, runtime folder, screen and theme).
//
// A scenario test:
//
//     TEST(MyWindow, OpensAndCloses)
//     {
//         KxAppTest::FreshHome home("my-window");          // HOME, XDG_* of this test
//         KxGuiTest::TestController controller;            // the controller on the default OEM
//         MyWindow* window = nullptr;
//         KxGuiTest::Scenario("my window")
//             .step("open", [&] { window = new MyWindow(nullptr); window->Show(); })
//             .modal("ask", [&] { window->askSomething(); })        // may open a modal loop
//             .waitFor("dialog", [] { return KxGuiTest::findDialog("DialogMessage") != nullptr; })
//             .step("answer", [] { KxGuiTest::endModal("DialogMessage", 4); })
//             .step("close", [&] { window->Close(); })
//             .run();
//     }
//
// Steps run one per tick of a 20 ms timer, in order. A step that may open a modal loop goes
// through modal(): it is posted with CallAfter, so the loop runs outside the timer and the next
// steps keep running inside it. After every step the scenario checks every title, label,
// button, menu item and status field on screen for the markers of a broken translation
// ("[UDS:", "[UDV:", "[RECURSION ERROR") and fails on the warning the controller's translate
// logs for such a text. Any failure saves a PNG of each window into
// $KX_TEST_WORK_DIR/failures/<test>/ (the failure message names the folder).
//
// The desktop (file and folder choosers, opening with the desktop's application, device
// changes, the fatal-error box) is scripted: controller.desktop() is a ScriptedDesktop.

#include "Application/DesktopServices.h"
#include "Application/GUIController.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxDialog;
class wxFrame;
class wxWindow;

namespace KxGuiTest
{

/// The desktop seen by the windows under test: answers come from queues the test fills, every
/// request is recorded, device changes are fired by the test.
class ScriptedDesktop : public Application::DesktopServices
{
public:
    struct Request
    {
        std::string FKind;  ///< "file", "folder", "open", "message"
        std::string FText;  ///< title, target or message text
        std::string FDetail;  ///< the wildcard, the start folder or the caption
    };

    ScriptedDesktop();
    ~ScriptedDesktop() override;

    std::optional<std::string> chooseFile(wxWindow* parent, const wxString& title, const std::string& folder,
                                          const std::string& fileName, const wxString& wildcard,
                                          bool forSaving) override;
    std::optional<std::string> chooseFolder(wxWindow* parent, const wxString& title, const std::string& folder) override;
    bool shellOpen(const std::string& target) override;
    std::unique_ptr<Application::DeviceChangeSubscription> watchDeviceChanges(DeviceChangeHandler handler) override;
    void showMessageBox(const wxString& text, const wxString& caption) override;

    /// Delivers a device change to every subscriber (on the calling, GUI thread).
    void fireDeviceChange(const Application::DeviceChange& change);
    [[nodiscard]] size_t subscriberCount() const;

    /// Answers of the next choosers; nothing (or an empty queue) means the user cancelled.
    std::deque<std::optional<std::string>> FFileAnswers;
    std::deque<std::optional<std::string>> FFolderAnswers;
    bool FShellOpenResult = true;
    std::vector<Request> FRequests;

private:
    struct Subscribers;
    /// Made in the constructor, where the type is complete (not here: a test file that creates
    /// a desktop would need it).
    std::shared_ptr<Subscribers> FSubscribers;
};

/// A controller for tests: the given layer of the real chain (the GUI controller by default; a
/// later layer such as KXController works the same) with a scripted desktop, counting its
/// ticks and recording the chords and signals it receives. Initialised on construction (single
/// instance, system-information log, timer, idle binding, and whatever the layer adds).
template <class Base = Application::GUIController>
class TestControllerOf : public Base
{
public:
    TestControllerOf()
    {
        auto scripted = std::make_unique<ScriptedDesktop>();
        FScripted = scripted.get();
        this->setDesktopServices(std::move(scripted));
        this->initialize();
    }

    void periodicUpdate() override
    {
        ++FTicks;
        Base::periodicUpdate();
        if (FOnTick)
            FOnTick();
    }
    bool isMainWindowShown() override { return FMainWindowShown && Base::isMainWindowShown(); }
    void handleKeySequence(const std::string& name) override
    {
        FKeySequences.push_back(name);
        Base::handleKeySequence(name);
    }
    void handleSignalFromSecondaryInstance() override
    {
        ++FSecondarySignals;
        Base::handleSignalFromSecondaryInstance();
    }

    [[nodiscard]] ScriptedDesktop& scripted() { return *FScripted; }

    int FTicks = 0;
    int FSecondarySignals = 0;
    /// False holds back what waits for the main window (the splash).
    bool FMainWindowShown = true;
    std::vector<std::string> FKeySequences;
    /// Runs at the end of every periodic update when set.
    std::function<void()> FOnTick;

private:
    ScriptedDesktop* FScripted = nullptr;
};

using TestController = TestControllerOf<>;

/// Texts on screen that carry a broken-translation marker, each as "<window>: <text>".
[[nodiscard]] std::vector<std::string> findBrokenTexts();
/// Saves a PNG of each shown top-level window into the folder; answers the files written.
std::vector<std::filesystem::path> saveScreenshots(const std::filesystem::path& folder);
/// The shown top-level window (frame or dialog) whose wx name or class name is given.
[[nodiscard]] wxWindow* findTopLevel(const std::string& name);
/// The open modal dialog of that wx or class name, or null.
[[nodiscard]] wxDialog* findDialog(const std::string& name);
/// Ends the named modal dialog with the code; false when none is open.
bool endModal(const std::string& name, int code);
/// A frame for the controls of one test, destroyed with the object.
struct ScopedFrame
{
    ScopedFrame();
    ~ScopedFrame();
    ScopedFrame(const ScopedFrame&) = delete;
    ScopedFrame& operator=(const ScopedFrame&) = delete;
    wxFrame* FFrame;
};

/// Lets wx handle pending events for about the time given (outside a scenario).
void pumpEvents(int milliseconds);

class Scenario
{
public:
    explicit Scenario(std::string name);
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    Scenario& step(std::string description, std::function<void()> action);
    /// Posted with CallAfter: the action may open a modal loop; the next step runs at once
    /// (inside that loop, when it opened one).
    Scenario& modal(std::string description, std::function<void()> action);
    /// Waits, tick by tick, until the condition holds; fails after the time-out.
    Scenario& waitFor(std::string description, std::function<bool()> condition, int timeoutMS = 5000);
    Scenario& pause(int milliseconds);
    /// Runs every step in a fresh event loop. Failures are reported to GoogleTest; answers
    /// whether the scenario passed. Modal dialogs left open at the end are cancelled.
    bool run(int timeoutMS = 60000);

    /// The step interval.
    static constexpr int kTickMS = 20;

private:
    struct Step
    {
        std::string FDescription;
        std::function<void()> FAction;
        std::function<bool()> FCondition;
        int FTimeoutMS = 0;
        bool FModal = false;
    };
    struct Runner;

    std::string FName;
    std::vector<Step> FSteps;
};

}  // namespace KxGuiTest
