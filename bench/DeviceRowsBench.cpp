// Drawing the device list (xvfb-run -a build/bench/bench_DeviceRowsBench):
//   BM_DrawDeviceRows     20 rows through the device renderer: each looks its device up, fills
//                         its variables, translates three lines and matches its icon
//   BM_DrawRowsPlain      the same texts and bitmaps drawn with wxDC alone
// Targets: at most 5 times the plain drawing, and at most 8 ms.

#include "Application/KXController.h"
#include "Application/KestrelixApp.h"
#include "BenchHome.h"
#include "QM/Device.h"
#include "UI/GridCellRendererDevice.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/init.h>

namespace
{

constexpr int kRows = 20;

// Both benchmarks share this one set of controller, unshown frame, grid, renderer and target
// bitmap through gRig. It needs wxWidgets already started when it is built.
struct Rig
{
    Rig() : FHome("kx-rows-bench")
    {
        FController = std::make_unique<KXController>();
        FController->initialize();
        FController->getTimer().Stop();
        FController->setShowAllDevices(true);
        // The rows below are filled from the device list, so the rescan has to come before the
        // count is read.
        FController->rescanDevicesNow();
        FFrame = new wxFrame(nullptr, wxID_ANY, "Bench");
        FGrid = new wxGrid(FFrame, wxID_ANY);
        FGrid->CreateGrid(kRows, 1);
        // The machine's devices, repeated to 20 rows (the image-file row among them).
        const size_t count = KXController::getDeviceCount();
        for (int row = 0; row < kRows; ++row) {
            // The extra slot stands for the image-file row. With 3 devices, rows 0 to 2 show them,
            // row 3 the image file and row 4 the first device again; with none, the modulus is 1
            // and every row is the image-file row.
            const size_t index = static_cast<size_t>(row) % (count + 1);
            FGrid->SetCellValue(row, 0, index == count ? wxString(GridCellRendererDevice::kOpenFileRow)
                                                       : wxString::FromUTF8(KXController::getDevice(index)->getIdentifier()));
        }
        FRenderer.FItemHeight = 64;
        FRenderer.FIconWidth = 64;
        FRenderer.FLineCount = 3;
        FRenderer.FVerticalTextBorder = 6;
        FRenderer.FHorizontalTextBorder = 8;
        FRenderer.FTextPrefix = "PageSelectDevice.";
        // One 64-pixel band per row, 1280 pixels high in all; both benchmarks draw row r at y = r
        // * 64.
        FTarget = wxBitmap(400, 64 * kRows, 32);
    }
    ~Rig()
    {
        // The grid is the frame's child and goes with it, so neither raw pointer is deleted here.
        FFrame->Destroy();
        FController.reset();
    }

    // Declared first, so it is constructed before the controller and outlives it.
    KxBench::BenchHome FHome;
    std::unique_ptr<KXController> FController;
    wxFrame* FFrame = nullptr;
    wxGrid* FGrid = nullptr;
    GridCellRendererDevice FRenderer;
    wxBitmap FTarget;
};

// Benchmark functions receive only their state, so the rig reaches them here; it is set only while
// main runs the benchmarks.
Rig* gRig = nullptr;

void BM_DrawDeviceRows(benchmark::State& state)
{
    wxMemoryDC dc(gRig->FTarget);
    wxGridCellAttr* attributes = gRig->FGrid->GetOrCreateCellAttr(0, 0);
    // One iteration draws the whole list, so the reported time is for 20 rows; row 3 is drawn
    // selected.
    for (auto _ : state)
        for (int row = 0; row < kRows; ++row)
            gRig->FRenderer.Draw(*gRig->FGrid, *attributes, dc, wxRect(0, row * 64, 400, 64), row, 0, row == 3);
    // GetOrCreateCellAttr handed over a counted reference, which has to be released.
    attributes->DecRef();
}
BENCHMARK(BM_DrawDeviceRows)->Unit(benchmark::kMillisecond);

void BM_DrawRowsPlain(benchmark::State& state)
{
    // The texts and icons the renderer produced, prepared once.
    std::vector<wxString> lines;
    std::vector<wxBitmap> icons;
    for (int row = 0; row < kRows; ++row) {
        const std::string id(gRig->FGrid->GetCellValue(row, 0).utf8_str());
        Translation::VariableSet variables;
        // The image-file row has no device: its variables stay empty and it takes the default
        // icon.
        QM::Device* device = id == GridCellRendererDevice::kOpenFileRow ? nullptr : gRig->FController->findDevice(id);
        if (device)
            gRig->FController->fillInDeviceVars(device, variables);
        icons.push_back(device ? KXController::getDeviceIcon(device) : KXController::getDefaultDeviceIcon());
        for (int line = 1; line <= 3; ++line)
            lines.push_back(gRig->FController->translate(gRig->FRenderer.lineKey("PhysicalDeviceLine", line), variables));
    }
    const wxFont font = gRig->FController->getFont("DeviceList");
    wxMemoryDC dc(gRig->FTarget);
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row) {
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(0, row * 64, 400, 64);
            dc.SetFont(font);
            if (icons[static_cast<size_t>(row)].IsOk())
                dc.DrawBitmap(icons[static_cast<size_t>(row)], 8, row * 64 + 8, false);
            for (int line = 0; line < 3; ++line)
                dc.DrawText(lines[static_cast<size_t>(row * 3 + line)], 72, row * 64 + 6 + line * 18);
        }
    }
}
BENCHMARK(BM_DrawRowsPlain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The application object must be set before wxEntryStart, which otherwise creates one itself.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 1;
    KestrelixApp::registerImageHandlers();
    benchmark::Initialize(&argc, argv);
    {
        // The inner scope destroys the rig, with its windows and bitmaps, before wxEntryCleanup
        // shuts the library down.
        Rig rig;
        gRig = &rig;
        benchmark::RunSpecifiedBenchmarks();
        gRig = nullptr;
    }
    wxEntryCleanup();
    return 0;
}
