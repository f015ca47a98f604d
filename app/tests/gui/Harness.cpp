/*
 * Drives real wx windows through queued steps and judges them in between, while the desktop is
 * replaced by prepared answers and a record of requests. Scenario only collects steps; run() puts
 * a Runner on the stack, whose timer calls onTick() inside its own event loop, and a tick
 * completes at most one step. checkScreen() then looks for broken texts in the shown windows and
 * the captured log, and fail() takes pictures before finish() closes the modal dialogs. finish()
 * does not leave the loop itself: later ticks wait until nested modal loops have unwound. Nothing
 * here takes a mutex, so calls belong on the GUI thread.
 */
#include "Harness.h"

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcherMultiplex.h"

#include "KxTest/LogCapture.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace KxGuiTest
{

// ---- Scripted desktop -----------------------------------------------------------------

struct ScriptedDesktop::Subscribers
{
    // Ordered by key, so handlers are called in the order in which they subscribed.
    std::map<int, DeviceChangeHandler> FHandlers;
    // Only counts up. A key is not reused after its subscription ends, which lets
    // fireDeviceChange() tell an ended handler from a newer one.
    int FNext = 0;
};

namespace
{
// Ends one subscription when destroyed. The owner is held as weak_ptr<void> because Subscribers is
// private to ScriptedDesktop and cannot be named here.
class ScriptedSubscription : public Application::DeviceChangeSubscription
{
public:
    ScriptedSubscription(std::weak_ptr<void> owner, std::function<void()> end) : FOwner(std::move(owner)), FEnd(std::move(end)) {}
    ~ScriptedSubscription() override
    {
        // A window may outlive the desktop it subscribed to; then the handler map is gone and
        // there is nothing to erase.
        if (!FOwner.expired())
            FEnd();
    }

private:
    std::weak_ptr<void> FOwner;
    std::function<void()> FEnd;
};

// Takes one answer per chooser call. With {"/a", nullopt} queued, the first call gives "/a", the
// second a cancel that uses up its entry, and further calls cancel because the queue is empty.
std::optional<std::string> nextAnswer(std::deque<std::optional<std::string>>& answers)
{
    if (answers.empty())
        return std::nullopt;
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
}
}  // namespace

ScriptedDesktop::ScriptedDesktop() : FSubscribers(std::make_shared<Subscribers>()) {}

ScriptedDesktop::~ScriptedDesktop() = default;

// Returns at once without opening a window. The request is recorded even when the answer is a
// cancel; the folder, the file name and the saving flag are not recorded.
std::optional<std::string> ScriptedDesktop::chooseFile(wxWindow*, const wxString& title, const std::string&,
                                                       const std::string&, const wxString& wildcard, bool)
{
    FRequests.push_back({"file", std::string(title.utf8_str()), std::string(wildcard.utf8_str())});
    return nextAnswer(FFileAnswers);
}

std::optional<std::string> ScriptedDesktop::chooseFolder(wxWindow*, const wxString& title, const std::string& folder)
{
    FRequests.push_back({"folder", std::string(title.utf8_str()), folder});
    return nextAnswer(FFolderAnswers);
}

// Opens nothing: the target is recorded and the result is whatever the test put into
// FShellOpenResult.
bool ScriptedDesktop::shellOpen(const std::string& target)
{
    FRequests.push_back({"open", target, {}});
    return FShellOpenResult;
}

// The caller must keep the returned object, since destroying it removes the handler.
std::unique_ptr<Application::DeviceChangeSubscription> ScriptedDesktop::watchDeviceChanges(DeviceChangeHandler handler)
{
    const int key = FSubscribers->FNext++;
    FSubscribers->FHandlers[key] = std::move(handler);
    // Weak, so that a subscription still held by a window does not keep the handler map alive
    // after the desktop has gone.
    std::weak_ptr<Subscribers> subscribers = FSubscribers;
    return std::make_unique<ScriptedSubscription>(FSubscribers, [subscribers, key] {
        if (auto alive = subscribers.lock())
            alive->FHandlers.erase(key);
    });
}

// Does not block as a real box would, so the caller continues immediately. The utf8_str() buffers
// are temporaries that live until fprintf returns.
void ScriptedDesktop::showMessageBox(const wxString& text, const wxString& caption)
{
    FRequests.push_back({"message", std::string(text.utf8_str()), std::string(caption.utf8_str())});
    // A child process that ends right after the box can still be checked by its output.
    std::fprintf(stderr, "message box: %s: %s\n", static_cast<const char*>(caption.utf8_str()),
                 static_cast<const char*>(text.utf8_str()));
}

void ScriptedDesktop::fireDeviceChange(const Application::DeviceChange& change)
{
    // A handler may end its own subscription: call a copy.
    const std::map<int, DeviceChangeHandler> handlers = FSubscribers->FHandlers;
    // The copy keeps the iteration valid, and the lookup in the live map skips handlers ended
    // meanwhile. If handler 0 ends subscription 1, handler 2 is still called and 1 is not; a
    // handler added during delivery does not get this change.
    for (const auto& [key, handler] : handlers)
        if (FSubscribers->FHandlers.count(key) != 0)
            handler(change);
}

size_t ScriptedDesktop::subscriberCount() const { return FSubscribers->FHandlers.size(); }

// ---- Windows on screen ----------------------------------------------------------------

namespace
{
// Compared as substrings anywhere in a text, so "Open [UDS:Name]" counts as broken.
const char* const kMarkers[] = {"[UDS:", "[UDV:", "[RECURSION ERROR"};

bool isBroken(const wxString& text)
{
    const std::string utf8(text.utf8_str());
    for (const char* marker : kMarkers)
        if (utf8.find(marker) != std::string::npos)
            return true;
    return false;
}

// Gives the class name and the wx name, the two names that findTopLevel() and findDialog() accept.
std::string windowName(const wxWindow* window)
{
    return std::string(wxString(window->GetClassInfo()->GetClassName()).utf8_str()) + " '" +
           std::string(window->GetName().utf8_str()) + "'";
}

// The casts are independent tests, not alternatives: a frame has its title checked and then its
// menu bar as well. Children are visited whether or not they are shown, so a broken text in a
// hidden panel of a shown window is reported too.
void collectBroken(const wxWindow* window, std::vector<std::string>& broken)
{
    const auto check = [&](const wxString& text) {
        if (isBroken(text))
            broken.push_back(windowName(window) + ": " + std::string(text.utf8_str()));
    };
    if (const auto* top = dynamic_cast<const wxTopLevelWindow*>(window))
        check(top->GetTitle());
    if (const auto* control = dynamic_cast<const wxControl*>(window))
        check(control->GetLabel());
    if (const auto* status = dynamic_cast<const wxStatusBar*>(window))
        for (int field = 0; field < status->GetFieldsCount(); ++field)
            check(status->GetStatusText(field));
    if (const auto* frame = dynamic_cast<const wxFrame*>(window); frame && frame->GetMenuBar()) {
        const wxMenuBar* bar = frame->GetMenuBar();
        for (size_t menu = 0; menu < bar->GetMenuCount(); ++menu) {
            check(bar->GetMenuLabel(menu));
            for (const wxMenuItem* item : bar->GetMenu(menu)->GetMenuItems())
                check(item->GetItemLabel());
        }
    }
    for (const wxWindow* child : window->GetChildren())
        collectBroken(child, broken);
}

// Names the failure folder, for example "MyWindow.OpensAndCloses". GoogleTest has no current test
// outside a running one, hence the fallback.
std::string currentTestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test";
}
}  // namespace

std::vector<std::string> findBrokenTexts()
{
    std::vector<std::string> broken;
    for (const wxWindow* window : wxTopLevelWindows)
        if (window->IsShown())
            collectBroken(window, broken);
    return broken;
}

// Copies the pixels from the screen, not from the window, so whatever covers a window appears in
// its picture. The number in front of the name keeps windows with equal names from overwriting
// each other.
std::vector<fs::path> saveScreenshots(const fs::path& folder)
{
    std::vector<fs::path> files;
    fs::create_directories(folder);
    int index = 0;
    for (wxWindow* window : wxTopLevelWindows) {
        if (!window->IsShown())
            continue;
        const wxRect rect = window->GetScreenRect();
        if (rect.width <= 0 || rect.height <= 0)
            continue;
        wxBitmap bitmap(rect.width, rect.height, 24);
        {
            // The inner scope ends the memory DC, which releases the bitmap before it is saved.
            wxMemoryDC memory(bitmap);
            wxScreenDC screen;
            memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
        }
        const fs::path file = folder / (std::to_string(index++) + "-" + std::string(window->GetName().utf8_str()) + ".png");
        if (bitmap.SaveFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG))
            files.push_back(file);
    }
    return files;
}

wxWindow* findTopLevel(const std::string& name)
{
    for (wxWindow* window : wxTopLevelWindows)
        if (window->IsShown() &&
            (window->GetName() == wxString::FromUTF8(name) || wxString(window->GetClassInfo()->GetClassName()) == name))
            return window;
    return nullptr;
}

// Requires a running modal loop: a dialog opened with Show() is found by findTopLevel() but not
// here.
wxDialog* findDialog(const std::string& name)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal() &&
            (dialog->GetName() == wxString::FromUTF8(name) || wxString(dialog->GetClassInfo()->GetClassName()) == name))
            return dialog;
    }
    return nullptr;
}

bool endModal(const std::string& name, int code)
{
    wxDialog* dialog = findDialog(name);
    if (!dialog)
        return false;
    // Only asks the modal loop to end. ShowModal() returns to its caller after control is back in
    // that loop, so effects of the code are best awaited with waitFor().
    dialog->EndModal(code);
    return true;
}

ScopedFrame::ScopedFrame() : FFrame(new wxFrame(nullptr, wxID_ANY, "test")) {}

// Destroy() on a top-level window defers the deletion to idle time, and the controls inside go
// with the frame.
ScopedFrame::~ScopedFrame() { FFrame->Destroy(); }

void pumpEvents(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The body runs before the time is checked, so even 0 ms handles pending events once.
    do {
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
}

// ---- Scenario -------------------------------------------------------------------------

struct Scenario::Runner
{
    Runner(std::vector<Step>& steps, std::string name) : FSteps(steps), FName(std::move(name)) {}

    // A reference to the scenario's own list. onTick() holds a reference to an element while its
    // action runs, so an action must not add steps to the running scenario.
    std::vector<Step>& FSteps;
    std::string FName;
    // Index of the step to run next; equal to the number of steps when all are done.
    size_t FNext = 0;
    // Start of the current step's waiting time, the base for its time-out; FDeadline limits the
    // whole run.
    std::chrono::steady_clock::time_point FStepStart;
    std::chrono::steady_clock::time_point FDeadline;
    // Decides the result of run(), while FFinished only says that no further step may start.
    bool FFailed = false;
    bool FFinished = false;
    wxGUIEventLoop FLoop;
    wxTimer FTimer;
    std::shared_ptr<KxLogTest::CaptureSink> FWatch = std::make_shared<KxLogTest::CaptureSink>(Log::llWarning);
    // How many captured lines have been judged, so that a warning is reported after one step and
    // not again after each later one.
    size_t FWatchedLines = 0;

    void fail(const std::string& message)
    {
        // Pictures are taken for the first failure only: numbering restarts at 0 in the same
        // folder, so a later set could overwrite those showing the original state.
        if (!FFailed) {
            const fs::path folder = KxTest::workDir() / "failures" / currentTestName();
            const std::vector<fs::path> shots = saveScreenshots(folder);
            ADD_FAILURE() << "Scenario '" << FName << "': " << message << " (" << shots.size()
                          << " window pictures in " << folder.string() << ")";
        } else {
            ADD_FAILURE() << "Scenario '" << FName << "': " << message;
        }
        FFailed = true;
    }

    void checkScreen(const std::string& after)
    {
        for (const std::string& text : findBrokenTexts())
            fail("after '" + after + "' a broken text is on screen: " + text);
        const auto& lines = FWatch->FLines;
        for (; FWatchedLines < lines.size(); ++FWatchedLines) {
            const Log::LoggableCopy& line = *lines[FWatchedLines];
            if (line.function() && std::string(line.function()) == "Application::Controller::translateUTF8")
                fail("after '" + after + "' translate warned: " + line.message());
        }
    }

    void finish()
    {
        if (FFinished)
            return;
        FFinished = true;
        // Modal loops opened by the scenario end first; the outer loop exits once it is the
        // active one again.
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
    }

    void onTick()
    {
        // A new timer source each tick: a modal loop opened from here still gets ticks.
        FTimer.Start(kTickMS, wxTIMER_CONTINUOUS);
        if (FFinished) {
            // Exit() has to wait while a nested modal loop is active. Until that loop has unwound,
            // ticks arrive here and do nothing.
            if (wxEventLoopBase::GetActive() == &FLoop)
                FLoop.Exit();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now > FDeadline) {
            fail("timed out at step " + std::to_string(FNext + 1) + " of " + std::to_string(FSteps.size()));
            finish();
            return;
        }
        if (FNext >= FSteps.size()) {
            finish();
            return;
        }
        Step& step = FSteps[FNext];
        if (step.FCondition) {
            // The condition is tested before its time-out, so one that has become true passes even
            // if the tick came late.
            if (!step.FCondition()) {
                if (now - FStepStart > std::chrono::milliseconds(step.FTimeoutMS)) {
                    fail("waited " + std::to_string(step.FTimeoutMS) + " ms in vain for '" + step.FDescription + "'");
                    finish();
                }
                return;
            }
        } else if (step.FModal) {
            // The posted call runs after this tick, so it gets its own copy of the action.
            // checkScreen() below therefore runs before the action; what it opens is checked after
            // a following step.
            auto action = step.FAction;
            wxTheApp->CallAfter([action] { action(); });
        } else {
            try {
                step.FAction();
            } catch (const std::exception& error) {
                fail("step '" + step.FDescription + "' threw: " + error.what());
            }
        }
        // An ASSERT_ in an action leaves only that lambda, so the scenario has to be stopped here.
        // An EXPECT_ failure is not fatal and lets the steps go on.
        if (::testing::Test::HasFatalFailure()) {
            fail("step '" + step.FDescription + "' failed");
            finish();
            return;
        }
        checkScreen(step.FDescription);
        ++FNext;
        // The time is that of the tick's start, so a slow action counts against the next wait:
        // after 300 ms of work, a 5000 ms wait has about 4700 ms left.
        FStepStart = now;
        if (FFailed)
            finish();
    }
};

Scenario::Scenario(std::string name) : FName(std::move(name)) {}

Scenario::~Scenario() = default;

Scenario& Scenario::step(std::string description, std::function<void()> action)
{
    FSteps.push_back({std::move(description), std::move(action), {}, 0, false});
    return *this;
}

Scenario& Scenario::modal(std::string description, std::function<void()> action)
{
    FSteps.push_back({std::move(description), std::move(action), {}, 0, true});
    return *this;
}

Scenario& Scenario::waitFor(std::string description, std::function<bool()> condition, int timeoutMS)
{
    FSteps.push_back({std::move(description), {}, std::move(condition), timeoutMS, false});
    return *this;
}

Scenario& Scenario::pause(int milliseconds)
{
    // Shared by two steps because the end of the pause is known only when the first one runs, not
    // when the scenario is built. pause(200) waits until 200 ms after that and would time out at
    // 5200 ms.
    auto until = std::make_shared<std::chrono::steady_clock::time_point>();
    step("pause", [until, milliseconds] {
        *until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    });
    return waitFor("pause of " + std::to_string(milliseconds) + " ms",
                   [until] { return std::chrono::steady_clock::now() >= *until; }, milliseconds + 5000);
}

bool Scenario::run(int timeoutMS)
{
    Runner runner(FSteps, FName);
    runner.FStepStart = std::chrono::steady_clock::now();
    runner.FDeadline = runner.FStepStart + std::chrono::milliseconds(timeoutMS);
    // The controller's multiplex sink (when a controller runs) shows the watch every line.
    auto multiplex = std::dynamic_pointer_cast<Log::LogDispatcherMultiplex>(Log::globalDispatcher());
    // Without a controller the dispatcher may be of another type; then only the windows are
    // checked, not the log. The shared pointer keeps the sink valid for remove() even if a step
    // ends the controller.
    if (multiplex)
        multiplex->add(runner.FWatch);
    runner.FTimer.Bind(wxEVT_TIMER, [&runner](wxTimerEvent&) { runner.onTick(); });
    runner.FTimer.Start(kTickMS, wxTIMER_CONTINUOUS);
    // Blocks until onTick() calls Exit(). Even a scenario without steps needs two ticks, one to
    // finish and one to leave the loop.
    runner.FLoop.Run();
    // The handler refers to the local runner, so no tick may come after this function returns.
    runner.FTimer.Stop();
    // Catches what appeared after the last step's check, such as texts set while the dialogs were
    // closing. A failed scenario has already been reported.
    if (!runner.FFailed)
        runner.checkScreen("the end");
    if (multiplex)
        multiplex->remove(runner.FWatch);
    return !runner.FFailed;
}

}  // namespace KxGuiTest
