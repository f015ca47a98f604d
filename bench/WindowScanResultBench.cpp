// The results window's costs, under a display (xvfb-run -a build/bench/bench_WindowScanResultBench):
//   BM_ListRows            10,000 saved items appended in list view (name, desktop icon, item data)
//   BM_BareListRows        the same names inserted into a bare wxListCtrl in list style, one
//                          image index for all; target: BM_ListRows at most 2 times this
//   BM_SwitchToThumbnails  the 10,000 rows switched to the thumbnail view (the placeholder on
//                          each row, requests for the rows in view); target: at most 1 s
//   BM_FitPreview          a 6000 x 4000 preview fitted into an 800 x 300 preview panel
//   BM_ImageScale          wxImage::Scale of the same picture to the same size; target:
//                          BM_FitPreview at most 1.5 times this
//   BM_QuietTicks          ticks between two refreshes: the progress step's tick inside the same
//                          second and the status bar's 200 ms refresh with unchanged figures, with
//                          the results window and the progress dialog on screen; the counter
//                          "paints" (paint events after the ticks) must be 0

#include "ResultsBenchSupport.h"

#include "UI/DialogProgress.h"
#include "UI/ProgressStep.h"
#include "UI/WindowScanResult.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/splitter.h>

#include <chrono>

namespace
{

using KxBench::pump;
constexpr int kRows = 10000;

/// A controller on the default data, in a home of its own, with 10,000 recovered photos in its
/// scan result (one small JPEG each) and a results window on screen.
struct Rig
{
    Rig() : FHome("kx-results-bench")
    {
        FHome.FController->getTimer().Stop();
        FHome.addPhotos(kRows, KxBench::photoJpeg(32, 24));
        FWindow = new WindowScanResult(nullptr, WindowScanResult::kWindowId, "WindowScanResult", wxDefaultPosition,
                                       wxSize(800, 600));
        FWindow->Show();
        pump(200);
    }
    ~Rig() { KxBench::closeResultsWindow(FWindow); }

    /// The window's list emptied and in list view, every thumbnail request withdrawn.
    void reset()
    {
        FWindow->setThumbnailView(false);
        FWindow->FList->DeleteAllItems();
        for (const auto& item : FHome.FController->getScanResult()->items())
            item->cancelThumbnail();
    }

    KxBench::ControllerHome FHome;
    WindowScanResult* FWindow = nullptr;
};

/// Made by the first benchmark that needs it, gone before wx is cleaned up.
std::unique_ptr<Rig> theRig;

Rig& rig()
{
    if (!theRig)
        theRig = std::make_unique<Rig>();
    return *theRig;
}

// The preview fit first: it needs no controller, and no decoding runs beside it yet.
wxImage bigPicture()
{
    wxImage picture(6000, 4000);
    unsigned char* data = picture.GetData();
    for (int y = 0; y < 4000; ++y)
        for (int x = 0; x < 6000; ++x, data += 3) {
            data[0] = static_cast<unsigned char>(x);
            data[1] = static_cast<unsigned char>(y);
            data[2] = static_cast<unsigned char>(x ^ y);
        }
    return picture;
}

void BM_FitPreview(benchmark::State& state)
{
    const wxBitmap bitmap(bigPicture());
    const wxSize client(800, 300);
    for (auto _ : state) {
        wxBitmap fitted = WindowScanResult::fitPreview(bitmap, client);
        benchmark::DoNotOptimize(fitted.GetWidth());
    }
    state.counters["width"] = double(WindowScanResult::previewFitSize(bitmap.GetSize(), client).GetWidth());
}
BENCHMARK(BM_FitPreview)->Unit(benchmark::kMillisecond);

void BM_ImageScale(benchmark::State& state)
{
    const wxImage picture = bigPicture();
    const wxSize size = WindowScanResult::previewFitSize(picture.GetSize(), wxSize(800, 300));
    for (auto _ : state) {
        wxImage scaled = picture.Scale(size.GetWidth(), size.GetHeight());
        benchmark::DoNotOptimize(scaled.GetData());
    }
}
BENCHMARK(BM_ImageScale)->Unit(benchmark::kMillisecond);

void BM_ListRows(benchmark::State& state)
{
    Rig& r = rig();
    const auto& items = r.FHome.FController->getScanResult()->items();
    for (auto _ : state) {
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
        for (const auto& item : items)
            r.FWindow->addItem(item.get());
        benchmark::DoNotOptimize(r.FWindow->FList->GetItemCount());
    }
    state.counters["rows"] = double(r.FWindow->FList->GetItemCount());
}
BENCHMARK(BM_ListRows)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareListRows(benchmark::State& state)
{
    Rig& r = rig();
    const auto& items = r.FHome.FController->getScanResult()->items();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(800, 600));
    auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_LIST | wxLC_SINGLE_SEL);
    wxImageList images(16, 16, true, 1);
    images.Add(wxBitmap(16, 16));
    list->SetImageList(&images, wxIMAGE_LIST_SMALL);
    frame->Show();
    pump(100);
    for (auto _ : state) {
        state.PauseTiming();
        list->DeleteAllItems();
        state.ResumeTiming();
        long row = 0;
        for (const auto& item : items) {
            list->InsertItem(row, wxString::FromUTF8(item->FTargetFileName), 0);
            list->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(item.get()));
            ++row;
        }
        benchmark::DoNotOptimize(list->GetItemCount());
    }
    list->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    frame->Destroy();
    pump(30);
}
BENCHMARK(BM_BareListRows)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SwitchToThumbnails(benchmark::State& state)
{
    Rig& r = rig();
    const auto& items = r.FHome.FController->getScanResult()->items();
    for (auto _ : state) {
        state.PauseTiming();
        r.reset();
        for (const auto& item : items)
            r.FWindow->addItem(item.get());
        state.ResumeTiming();
        r.FWindow->setThumbnailView(true);
        // Until the rows have been laid out and drawn once.
        r.FWindow->FList->Update();
    }
    state.counters["rows"] = double(r.FWindow->FList->GetItemCount());
    // The decoders stop here rather than run beside the next benchmark.
    r.reset();
}
BENCHMARK(BM_SwitchToThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/// Counts paint events of a window and everything in it.
void countPaints(wxWindow* window, int& paints)
{
    window->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    for (wxWindow* child : window->GetChildren())
        countPaints(child, paints);
}

void BM_QuietTicks(benchmark::State& state)
{
    Rig& r = rig();
    r.reset();
    for (int i = 0; i < 50; ++i)
        r.FWindow->addItem(r.FHome.FController->getScanResult()->items()[size_t(i)].get());
    auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
    ProgressStep step([&] { return now; });
    auto* dialog = new DialogProgress(r.FWindow, wxID_ANY, "DialogProgress", wxDefaultPosition, wxSize(600, 300));
    dialog->Show();
    step.begin(dialog);
    now += std::chrono::milliseconds(1100);
    step.refresh(0.25);
    r.FWindow->refreshStatusBar();
    pump(300);
    int paints = 0;
    countPaints(r.FWindow, paints);
    countPaints(dialog, paints);
    int ticks = 0;
    for (auto _ : state) {
        // Inside the same second (200 ticks of 4 ms), another fraction, the same figures.
        now += std::chrono::milliseconds(4);
        benchmark::DoNotOptimize(step.refresh(0.25 + 0.001 * (ticks % 10)));
        r.FWindow->refreshStatusBar();
        ++ticks;
    }
    pump(200);
    state.counters["paints"] = double(paints);
    state.counters["ticks"] = double(ticks);
    dialog->Destroy();
    pump(30);
}
BENCHMARK(BM_QuietTicks)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv)
{
    return KxBench::runWithWx(argc, argv, [] { theRig.reset(); });
}
