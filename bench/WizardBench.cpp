// The wizard's costs, under a display (xvfb-run -a build/bench/bench_WizardBench):
//   BM_StartToFirstPaint       the controller's start-up until the wizard's first paint, beside
//   BM_MinimalDialogFirstPaint a dialog with one text until its first paint (same run);
//                              target: at most 1.5 times the reference
//   BM_PushButtonComposites    the four composites of a 220 x 131 push button rebuilt with a new
//                              label; target: at most 2 ms

#include "Application/KXController.h"
#include "Application/KestrelixApp.h"
#include "Application/ProgramResource.h"
#include "OEM/Group.h"
#include "UI/WindowSetup.h"
#include "WXUtils/WXPushButtonController.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/stattext.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace Application
{
std::span<const uint8_t> programResource(std::string_view name)
{
    return name == "OEM" ? defaultOEMBlock() : std::span<const uint8_t>();
}
}  // namespace Application

namespace
{

using Clock = std::chrono::steady_clock;

// A home of its own, so that the user values and the single-instance guard are fresh.
struct BenchHome
{
    BenchHome()
    {
        FHome = std::filesystem::temp_directory_path() / ("kx-wizard-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FHome / "runtime");
        std::filesystem::permissions(FHome / "runtime", std::filesystem::perms::owner_all);
        ::setenv("HOME", FHome.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (FHome / "runtime").c_str(), 1);
    }
    ~BenchHome() { std::filesystem::remove_all(FHome); }
    std::filesystem::path FHome;
};

// Runs the event loop until the window has been painted once; the seconds from start.
double untilPainted(wxWindow* window, Clock::time_point start)
{
    bool painted = false;
    window->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    });
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (!painted && Clock::now() < limit)
        loop.DispatchTimeout(50);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StartToFirstPaint(benchmark::State& state)
{
    BenchHome home;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto* controller = new KXController;
        controller->initialize();
        state.SetIterationTime(untilPainted(controller->getSetupWindow(), start));
        WindowSetup* wizard = controller->getSetupWindow();
        delete controller;
        wizard->Destroy();
        wxTheApp->ProcessIdle();
    }
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MinimalDialogFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto* dialog = new wxDialog(nullptr, wxID_ANY, "Dialog", wxDefaultPosition, wxSize(400, 300));
        new wxStaticText(dialog, wxID_ANY, "One text");
        dialog->Show();
        state.SetIterationTime(untilPainted(dialog, start));
        dialog->Destroy();
        wxTheApp->ProcessIdle();
    }
}
BENCHMARK(BM_MinimalDialogFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PushButtonComposites(benchmark::State& state)
{
    wxImage image(220, 131);
    image.SetRGB(wxRect(0, 0, 220, 131), 240, 240, 240);
    image.InitAlpha();
    const wxBitmap bitmap(image, 32);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Bench");
    auto* button = new wxBitmapButton(frame, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(220, 131), wxBORDER_NONE);
    button->SetFont(wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "DejaVu Sans"));
    {
        WXUtils::WXPushButtonController push;
        push.setImages(bitmap, bitmap, bitmap, bitmap, *wxBLACK, wxColour(221, 221, 221), *wxBLACK, *wxBLACK, 110, 96);
        push.setButton(button);
        bool flip = false;
        for (auto _ : state) {
            push.setLabel(flip ? "Audio and video" : "Find lost files");
            flip = !flip;
        }
    }
    frame->Destroy();
}
BENCHMARK(BM_PushButtonComposites)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 1;
    KestrelixApp::registerImageHandlers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    wxEntryCleanup();
    return 0;
}
