#pragma once
// What the results window's benchmarks share: a controller on the default data in a home of
// its own, the scan result filled with recovered photos as a scan leaves them, and the event
// pump. Header only: each benchmark is a program of its own.

#include "Application/KXController.h"
#include "BenchHome.h"
#include "FileInf/FileInformation.h"
#include "Files/File.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/ScanThreadEvent.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowSetup.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace KxBench
{

/// Handles what is pending for about the given time; with idle events too when asked (the
/// results window sends its thumbnail requests from them).
inline void pump(int milliseconds, bool idle = false)
{
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < limit) {
        loop.DispatchTimeout(10);
        if (idle)
            wxTheApp->ProcessIdle();
    }
}

/// A JPEG of that size in a gradient, as a camera's photo would be.
inline std::string photoJpeg(int width, int height)
{
    wxImage picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetRGB(x, y, static_cast<unsigned char>(x * 255 / width),
                           static_cast<unsigned char>(y * 255 / height), 90);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    wxMemoryOutputStream out;
    picture.SaveFile(out, wxBITMAP_TYPE_JPEG);
    std::string jpeg(out.GetLength(), '\0');
    out.CopyTo(jpeg.data(), jpeg.size());
    return jpeg;
}

/// A KXController on the default data in a fresh home below the temporary folder (removed
/// with the object), the wizard hidden.
struct ControllerHome
{
    explicit ControllerHome(const std::string& name) : FHome(name)
    {
        std::filesystem::create_directories(FHome.FPath / "work");
        FController = std::make_unique<KXController>();
        FController->initialize();
        if (WindowSetup* setup = FController->getSetupWindow())
            setup->Hide();
    }

    /// Recovered photos named IMG_00000.JPG and on, each over a work file in work/ holding the
    /// JPEG (hard links to one file), closed as after a scan.
    void addPhotos(int count, const std::string& jpeg)
    {
        const std::filesystem::path original = FHome.FPath / "photo.jpg";
        std::ofstream(original, std::ios::binary) << jpeg;
        QMApp::ScanResult& result = *FController->getScanResult();
        char name[32];
        for (int i = 0; i < count; ++i) {
            const std::string work = (FHome.FPath / "work" / ("QM" + std::to_string(i))).string();
            std::filesystem::create_hard_link(original, work);
            std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
            QMApp::ScanThreadEventFileRecoverableContent announced;
            announced.FName = name;
            announced.FWorkFileName = work;
            announced.FFileType = FileInf::ftJFIFJPEG;
            result.handleScanThreadEvent(announced);
            auto file = std::make_unique<Files::File>(work);
            (void)file->open(false);
            auto information = std::make_unique<FileInf::FileInformation>();
            information->setFileType(FileInf::ftJFIFJPEG);
            QMApp::ScanThreadEventFileRecoveryCompleted completed(std::move(file), std::move(information), work,
                                                                  false);
            result.handleScanThreadEvent(completed);
            result.findItem(work)->closeWorkFile();
        }
    }

    BenchHome FHome;
    std::unique_ptr<KXController> FController;
};

/// Closes a results window for good (it only hides when the user closes it).
inline void closeResultsWindow(WindowScanResult* window)
{
    window->FAllowClose = true;
    window->Close();
    pump(50);
}

/// The benchmarks' main with wx started around them; the cleanup runs before wx is cleaned
/// up (windows and controllers must go first).
inline int runWithWx(int argc, char** argv, const std::function<void()>& cleanup)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 1;
    wxInitAllImageHandlers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    cleanup();
    wxEntryCleanup();
    return 0;
}

}  // namespace KxBench
