// The results window as a user first sees it on the screen it runs on (ctest runs the suite
// on the 1280x1024 screen of every GUI test, and again on 1024x768 and 1600x1000 screens):
// where it opens, how the height is shared between the preview and the files, and how large
// the thumbnail cells are, in both views. Each case keeps a picture of the window in
// $KX_TEST_WORK_DIR/screenshots/ and prints what it measured.

#include "Harness.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "FileInf/FileInformation.h"
#include "Files/File.h"
#include "Image/ImageCache.h"
#include "KxTest/TestEnv.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/ScanThreadEvent.h"
#include "UI/ThumbnailManager.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowSetup.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/mstream.h>
#include <wx/splitter.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iostream>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;

namespace
{

namespace fs = std::filesystem;

struct LayoutController : KxGuiTest::TestControllerOf<KXController>
{
    ~LayoutController() override
    {
        if (WindowSetup* setup = getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }
};

/// A 4:3 photo-like picture: its thumbnail fills the whole thumbnail box.
std::string photoJpeg()
{
    wxImage image(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            image.SetRGB(x, y, static_cast<unsigned char>(x * 255 / 640), static_cast<unsigned char>(y * 255 / 480), 120);
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_JPEG));
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

/// Recovered photos in the scan result, each over a work file holding a small JPEG.
std::vector<QMApp::ScanResultItem*> addPhotos(QMApp::ScanResult& result, const fs::path& folder, int count)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string jpeg = photoJpeg();
    std::vector<QMApp::ScanResultItem*> items;
    for (int i = 0; i < count; ++i) {
        const std::string work = (folder / ("QM" + std::to_string(i))).string();
        std::ofstream(work, std::ios::binary) << jpeg;
        QMApp::ScanThreadEventFileRecoverableContent announced;
        announced.FName = "IMG_" + std::to_string(1000 + i) + ".JPG";
        announced.FWorkFileName = work;
        announced.FFileType = FileInf::ftJFIFJPEG;
        result.handleScanThreadEvent(announced);
        auto file = std::make_unique<Files::File>(work);
        EXPECT_TRUE(file->open(false));
        auto information = std::make_unique<FileInf::FileInformation>();
        information->setFileType(FileInf::ftJFIFJPEG);
        QMApp::ScanThreadEventFileRecoveryCompleted completed(std::move(file), std::move(information), work, false);
        result.handleScanThreadEvent(completed);
        items.push_back(result.findItem(work));
    }
    return items;
}

/// A picture of the window as the X server shows it, taken by ImageMagick's import (the
/// toolkit's screen reads may lag behind what was drawn). A failure only loses the picture.
void keepPicture(const wxWindow& window, const fs::path& file)
{
    fs::create_directories(file.parent_path());
    const wxRect rect = window.GetScreenRect();
    const std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                                std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                                std::to_string(rect.y) + " +repage '" + file.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        std::cout << "no picture of the window: " << command << std::endl;
}

std::string screenName()
{
    const wxRect screen = wxDisplay(0u).GetGeometry();
    return std::to_string(screen.width) + "x" + std::to_string(screen.height);
}

}  // namespace

class ResultsWindowFit : public testing::TestWithParam<bool>
{
};

TEST_P(ResultsWindowFit, FilesGetMostOfTheHeightCellsHoldTheThumbnailsAndTheWindowIsCentred)
{
    const bool thumbnails = GetParam();
    const std::string view = thumbnails ? "thumbnails" : "list";
    FreshHome home("results-layout-" + view);
    LayoutController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    const std::vector<QMApp::ScanResultItem*> items =
        addPhotos(result, KxTest::workDir() / ("results-layout-" + view), 40);
    WindowSetup* wizard = controller.getSetupWindow();
    ASSERT_NE(wizard, nullptr);
    WindowScanResult* window = nullptr;
    Scenario("layout " + view)
        .step("wizard shown", [&] { wizard->Show(); })
        .pause(100)
        .step("open as the flow does",
              [&] {
                  window = new WindowScanResult(nullptr, WindowScanResult::kWindowId, "WindowScanResult",
                                                wxDefaultPosition, wxSize(800, 600));
                  window->Show();
                  wizard->Hide();
                  result.setEventHandler(window);
                  for (QMApp::ScanResultItem* item : items)
                      window->addItem(item);
                  window->requestThumbnails();
                  if (thumbnails)
                      window->setThumbnailView(true);
              })
        .waitFor("sash placed", [&] { return window->FSashPlaced; })
        .waitFor("thumbnails in view arrived",
                 [&] { return !thumbnails || items.front()->FThumbnailState == QMApp::iisLoaded; })
        .pause(300)
        .run();
    ASSERT_NE(window, nullptr);

    const int splitterHeight = window->FSplitter->GetClientSize().GetHeight();
    const int previewHeight = window->FPreviewPanel->GetSize().GetHeight();
    const int filesHeight = window->FList->GetSize().GetHeight();
    wxRect cell;
    wxSize picture;
    if (thumbnails) {
        EXPECT_TRUE(window->FList->GetItemRect(0, cell, wxLIST_RECT_BOUNDS));
        wxListItem row;
        row.SetId(0);
        row.SetMask(wxLIST_MASK_IMAGE);
        EXPECT_TRUE(window->FList->GetItem(row));
        EXPECT_EQ(row.GetImage(), window->FThumbnailManager->getImageIndex(*items.front()));
        picture = window->FThumbnailManager->getImageList()->GetBitmap(row.GetImage()).GetSize();
    }
    const wxRect frame = window->GetScreenRect();
    const wxRect area = wxDisplay(wxDisplay::GetFromWindow(wizard) == wxNOT_FOUND
                                      ? 0u
                                      : unsigned(wxDisplay::GetFromWindow(wizard)))
                            .GetClientArea();
    std::cout << "[ measured ] screen " << screenName() << ", " << view << " view: window " << frame.width << "x"
              << frame.height << " at " << frame.x << "," << frame.y << "; splitter " << splitterHeight
              << " high: preview " << previewHeight << ", files " << filesHeight;
    if (thumbnails)
        std::cout << "; cell " << cell.width << "x" << cell.height << " with a picture of " << picture.x << "x"
                  << picture.y;
    std::cout << std::endl;
    keepPicture(*window, KxTest::workDir() / "screenshots" / ("results-" + screenName() + "-" + view + ".png"));

    // About a third for the preview, two thirds for the files.
    EXPECT_GE(filesHeight, splitterHeight * 3 / 5);
    EXPECT_NEAR(previewHeight, splitterHeight / 3, 12);
    if (thumbnails) {
        // The row shows its own thumbnail at the whole box's size, in a cell that holds it and
        // the name below it, and the files pane holds a whole cell.
        const wxSize box(result.thumbnailCache().width(), result.thumbnailCache().height());
        EXPECT_EQ(picture, box);
        EXPECT_GE(cell.width, box.GetWidth());
        EXPECT_GE(cell.height, box.GetHeight() + window->FList->GetCharHeight());
        EXPECT_LE(cell.height, filesHeight);
    }
    // Centred on the screen of the wizard it replaces.
    EXPECT_NEAR(frame.x + frame.width / 2, area.x + area.width / 2, 2);
    EXPECT_NEAR(frame.y + frame.height / 2, area.y + area.height / 2, 2);
    EXPECT_TRUE(area.Contains(frame));

    window->FAllowClose = true;
    window->Close();
    KxGuiTest::pumpEvents(30);
}

INSTANTIATE_TEST_SUITE_P(Views, ResultsWindowFit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Thumbnails" : "List"; });
