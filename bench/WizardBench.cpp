// The wizard's costs, under a display (xvfb-run -a build/bench/bench_WizardBench):
//   BM_StartToFirstPaint       a process start until the wizard's first paint, beside
//   BM_MinimalDialogFirstPaint a process start until a dialog with one text is painted (same
//                              run, same binary); target: at most 1.5 times the reference
//   BM_PushButtonComposites    the four composites of a 220 x 131 push button rebuilt with a new
//                              label; target: at most 2 ms

#include "Application/KXController.h"
#include "Application/KestrelixApp.h"
#include "BenchHome.h"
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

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

// A child run of this program (the same binary for both, so loading costs the same): the
// wall time from starting it until it reports its window's first paint.
double childUntilPainted(const char* mode)
{
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe " + mode;
    const Clock::time_point start = Clock::now();
    FILE* child = ::popen(command.c_str(), "r");
    if (!child)
        return 0;
    char line[64] = {};
    const bool painted = std::fgets(line, sizeof line, child) && std::string(line).rfind("painted", 0) == 0;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::pclose(child);
    return painted ? seconds : 0;
}

void BM_StartToFirstPaint(benchmark::State& state)
{
    KxBench::BenchHome home("kx-wizard-bench");
    for (auto _ : state)
        state.SetIterationTime(childUntilPainted("--child-wizard"));
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MinimalDialogFirstPaint(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(childUntilPainted("--child-minimal"));
}
BENCHMARK(BM_MinimalDialogFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The children: wx started as the program starts it, then the wizard (the program's start-up)
// or one dialog with one text; "painted" is printed at the first paint.
int runChild(const std::string& mode)
{
    if (mode == "--child-wizard")
        KestrelixApp::registerImageHandlers();
    wxWindow* window = nullptr;
    std::unique_ptr<KXController> controller;
    if (mode == "--child-wizard") {
        controller = std::make_unique<KXController>();
        controller->initialize();
        window = controller->getSetupWindow();
    } else {
        auto* dialog = new wxDialog(nullptr, wxID_ANY, "Dialog", wxDefaultPosition, wxSize(400, 300));
        new wxStaticText(dialog, wxID_ANY, "One text");
        dialog->Show();
        window = dialog;
    }
    untilPainted(window, Clock::now());
    std::printf("painted\n");
    std::fflush(stdout);
    std::_Exit(0);
}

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
    if (argc > 1 && std::string(argv[1]).rfind("--child-", 0) == 0)
        return runChild(argv[1]);
    KestrelixApp::registerImageHandlers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    wxEntryCleanup();
    return 0;
}
