// The results window on the real controller and the default data: its controls, texts and
// graphics, the status bar, the rows with their thumbnails, the preview, the commands and the
// final close. Items come from the controller's scan result fed with scan events, over work
// files holding JPEGs drawn by wx, so the real image caches decode them.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "Application/KXController.h"
#include "FileInf/FileInformation.h"
#include "Files/File.h"
#include "KxTest/TestEnv.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/ScanThreadEvent.h"
#include "UI/DialogMessage.h"
#include "UI/ThumbnailManager.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowSetup.h"
#include "Utils/UnicodeConversion.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/dialog.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/splitter.h>
#include <wx/app.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>
#include <map>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;
using QMApp::ScanResultItem;

namespace
{

namespace fs = std::filesystem;

// Supplies the real controller to every test below. A test that calls adopt lets the window's
// close run as part of the flow. The others end the window through FAllowClose instead, and then
// the controller needs no pointer to it.
struct ResultsController : KxGuiTest::TestControllerOf<KXController>
{
    /// The window is the flow's results window, as a recover or undelete flow leaves it.
    void adopt(WindowScanResult* window) { FResultWindow = window; }

    ~ResultsController() override
    {
        // The wizard is not owned by a test, so it goes with the controller. It may be absent,
        // hence the null check. wx deletes a top-level window later, from its event loop, so
        // hiding it first keeps it off the screen of the next test.
        if (WindowSetup* setup = getSetupWindow()) {
            setup->Hide();
            setup->Destroy();
        }
    }

    /// With FRecordMessages, messages are kept here and answered OK at once.
    int showMessage(const std::wstring& text, const std::wstring& caption, int buttons, wxWindow* parent) override
    {
        // Off by default; the test without an opener turns it on. The other tests leave messages
        // to the base class, as some of them answer a DialogMessage by name.
        if (!FRecordMessages)
            return TestControllerOf<KXController>::showMessage(text, caption, buttons, parent);
        FMessages.push_back({Utils::toUTF8(text), Utils::toUTF8(caption), parent});
        // Returning at once keeps the caller from waiting in a modal loop, so a test can send a
        // command and check FMessages on the next line. The answer is OK whichever buttons were
        // asked for.
        return DialogMessage::kOK;
    }

    // The texts are held as UTF-8 so that they can be searched for std::string paths. FParent is
    // kept for comparison and owns nothing.
    struct Message
    {
        std::string FText, FCaption;
        wxWindow* FParent;
    };
    bool FRecordMessages = false;
    std::vector<Message> FMessages;
};

/// A results window that counts the thumbnails each item received.
struct CountingWindow : WindowScanResult
{
    // Same id, title, position and size as openWindow gives, so that the counting is the one
    // difference from the window of the other tests.
    CountingWindow()
        : WindowScanResult(nullptr, kWindowId, "WindowScanResult", wxDefaultPosition, wxSize(800, 600))
    {
    }
    // The count rises per report of a loaded thumbnail, before the base class handles it. A report
    // of generating, idle or any other state is passed on uncounted. Nothing is counted until the
    // window is the scan result's event handler.
    void onThumbnailStateChanged(ScanResultItem& item) override
    {
        if (item.FThumbnailState == QMApp::iisLoaded)
            ++FLoaded[&item];
        WindowScanResult::onThumbnailStateChanged(item);
    }
    // Keyed by the item's address. Reading with operator[] adds an entry of 0 for an item not seen
    // yet, so a test that asks whether an item was ever loaded must use contains().
    std::map<const ScanResultItem*, int> FLoaded;
};

std::string label(wxWindow* window) { return window->GetLabel().utf8_string(); }

/// A JPEG of that size in a few colours, as a camera's file would be.
std::string jpegBytes(int width, int height)
{
    wxImage image(width, height);
    // Red grows to the right and green downwards, with blue fixed. The products stay below 255
    // because x is below width: in a picture 64 wide the last column gets 63 * 255 / 64 = 251. The
    // casts therefore lose nothing.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetRGB(x, y, static_cast<unsigned char>(x * 255 / width), static_cast<unsigned char>(y * 255 / height), 90);
    // SaveFile needs the JPEG handler registered. wx takes ownership of the handler it is given,
    // and the lookup keeps the many calls of this helper from adding one each.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_JPEG));
    // CopyTo copies no more than the size it is given, so the string has to have its full length
    // beforehand. The bytes may contain zeros; the length, not a terminator, marks their end.
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

/// Feeds the controller's scan result as a scan would: an announced file, then its complete
/// work file.
class Items
{
public:
    explicit Items(QMApp::ScanResult& result, std::string folder) : FResult(result), FFolder(KxTest::workDir() / folder)
    {
        // Files left by an earlier run go first; remove_all accepts a folder that does not exist.
        // Each test passes its own folder name, so no test wipes the work files of another.
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
    }

    /// An item named so, its work file holding the bytes; not completed when bytes is empty.
    ScanResultItem& add(const std::string& name, FileInf::EFileType type, const std::string& bytes)
    {
        // The work path is the key by which findItem and the completion event find the item, so it
        // has to be unique even when names repeat. The counter is not reset when the result is
        // cleared: a second round of 12 items gets QM13 to QM24.
        const std::string work = (FFolder / ("QM" + std::to_string(++FCounter))).string();
        QMApp::ScanThreadEventFileRecoverableContent announced;
        announced.FName = name;
        announced.FWorkFileName = work;
        announced.FFileType = type;
        // This event comes first because it creates the item. The lookup below and the later
        // completion both refer to that item by the same work path.
        FResult.handleScanThreadEvent(announced);
        ScanResultItem* item = FResult.findItem(work);
        EXPECT_NE(item, nullptr);
        // With empty bytes no work file is written and no completion is sent, which leaves an item
        // that was announced and has no content. Tests about counting, layout or unsaved rows need
        // no more.
        if (!bytes.empty()) {
            // The stream is a temporary, so it is flushed and closed at the end of this statement.
            // Opening the file on the next lines depends on that, as the bytes could otherwise
            // still sit in the stream's buffer.
            std::ofstream(work, std::ios::binary) << bytes;
            auto file = std::make_unique<Files::File>(work);
            EXPECT_TRUE(file->open(false));
            auto information = std::make_unique<FileInf::FileInformation>();
            information->setFileType(type);
            // The opened file and its information move into the event, so neither pointer may be
            // used after this line.
            QMApp::ScanThreadEventFileRecoveryCompleted completed(std::move(file), std::move(information), work, false);
            FResult.handleScanThreadEvent(completed);
        }
        return *item;
    }

    /// A saved file of that name and content, as the save step leaves it, recorded on the item.
    std::string save(ScanResultItem& item, const std::string& name, const std::string& bytes)
    {
        // A folder of its own keeps saved files apart from the work files. The returned string
        // equals FTargetPath, so a test can compare it with the path that an open request carried.
        const fs::path path = FFolder / "saved" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        item.FTargetPath = path.string();
        return path.string();
    }

private:
    QMApp::ScanResult& FResult;
    fs::path FFolder;
    int FCounter = 0;
};

// The window has no parent and is deleted by wx after its close, so the returned pointer must not
// be deleted. It is not yet the scan result's event handler: tests that need thumbnail or preview
// reports set that themselves. The sash is placed some time after Show(), which is why tests wait
// for FSashPlaced before they touch or measure it.
WindowScanResult* openWindow()
{
    auto* window = new WindowScanResult(nullptr, WindowScanResult::kWindowId, "WindowScanResult", wxDefaultPosition,
                                        wxSize(800, 600));
    window->Show();
    return window;
}

/// The end every test gives the window: the controller's own close, which lets it go.
void closeForGood(WindowScanResult* window)
{
    // Accepts null, for a scenario that failed before it made the window. A window that has
    // already been destroyed must not be passed, since its pointer is not cleared by itself.
    if (!window)
        return;
    // Without this flag a close means going back to the wizard, as the test of the New Scan button
    // shows. With it the close is final.
    window->FAllowClose = true;
    window->Close();
    // Destruction happens in the event loop. Pumping here lets it finish while the controller and
    // the scan result, which are locals of the test, still exist.
    KxGuiTest::pumpEvents(30);
}

/// A menu command as the menu sends it.
void menuCommand(WindowScanResult* window, int id)
{
    // The handler runs before ProcessWindowEvent returns, so effects can be checked on the next
    // line. The event bypasses the menu's own enabled state, which lets a test send a command
    // whose item is greyed and see that the handler itself does nothing.
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
}

/// Selects a row the way a click does (the list sends its selection events).
void selectRow(WindowScanResult* window, long row)
{
    // The third argument is the mask of the bits to change, the second their new values. Focus
    // moves along with the selection, as with a click, so that later keys start from this row.
    window->FList->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// Compares size and colour values; transparency is not looked at. Two bitmaps count as different
// unless both are valid, so comparing a placeholder with itself also shows that it exists.
bool samePixels(const wxBitmap& a, const wxBitmap& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    const wxImage x = a.ConvertToImage();
    const wxImage y = b.ConvertToImage();
    // wxImage stores three bytes per pixel without padding. The sizes were compared above, so the
    // second buffer is as long as the first and is not read past its end.
    return std::equal(x.GetData(), x.GetData() + x.GetWidth() * x.GetHeight() * 3, y.GetData());
}

// Requests of other kinds are left out. The list grows during a test, so a check after several
// commands compares with a count taken before the command.
size_t openRequests(ResultsController& controller)
{
    return static_cast<size_t>(std::count_if(controller.scripted().FRequests.begin(), controller.scripted().FRequests.end(),
                                             [](const auto& request) { return request.FKind == "open"; }));
}

}  // namespace

// Starts from a fresh home, so the list view and the sash at a third are the defaults and not
// something stored. The window is not made the event handler and gets no rows; the count of found
// files has to reach the status bar through the window's own refresh.
TEST(WindowScanResult, OpensInListViewWithItsTextsGraphicsPlaceholdersAndStatus)
{
    FreshHome home("results-open");
    ResultsController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    Items items(result, "results-open");
    WindowScanResult* window = nullptr;
    Scenario("open")
        .step("create", [&] { window = openWindow(); })
        .waitFor("status and sash", [&] { return !window->FStatusBar->GetStatusText(0).empty() && window->FSashPlaced; })
        .step("three found", [&] {
            for (const char* name : {"a.jpg", "b.jpg", "c.mp4"})
                items.add(name, FileInf::ftJFIFJPEG, {});
        })
        .waitFor("counted", [&] { return window->FStatusBar->GetStatusText(0) == "Files found: 3"; })
        .run();
    // Stops here if the scenario failed before the window was made, as everything below
    // dereferences it.
    ASSERT_NE(window, nullptr);
    const auto& none = Application::Controller::noVariables();
    EXPECT_EQ(window->GetId(), WindowScanResult::kWindowId);
    EXPECT_EQ(window->GetTitle().utf8_string(), controller.translateUTF8("WindowScanResult.Title", none));
    EXPECT_EQ(label(window->FCaptionOpen), controller.translateUTF8("WindowScanResult.ButtonOpen", none));
    EXPECT_EQ(window->GetMenuBar()->GetLabel(WindowScanResult::kItemViewThumbnailsId).utf8_string(),
              controller.translateUTF8("WindowScanResult.MenuItemViewThumbnails", none));
    for (wxBitmapButton* button : {window->FButtonNewScan, window->FButtonPreview, window->FButtonProperties,
                                   window->FButtonOpen, window->FButtonOutputFolder, window->FButtonHelp})
        EXPECT_EQ(button->GetBitmap().GetWidth(), 48);
    // List view, no selection: the item commands are off.
    EXPECT_TRUE(window->FList->HasFlag(wxLC_LIST));
    EXPECT_TRUE(window->GetMenuBar()->IsChecked(WindowScanResult::kItemViewListId));
    EXPECT_FALSE(window->FButtonOpen->IsEnabled());
    EXPECT_FALSE(window->FButtonProperties->IsEnabled());
    EXPECT_FALSE(window->GetMenuBar()->IsEnabled(WindowScanResult::kItemFileOpenId));
    EXPECT_FALSE(window->GetMenuBar()->IsEnabled(WindowScanResult::kItemFilePropertiesId));
    // No scan has run: the thread's figures are 0; the test device list has no selected device.
    EXPECT_EQ(window->FStatusBar->GetStatusText(1).utf8_string(), "Sector 0 of 0");
    EXPECT_EQ(window->FStatusBar->GetStatusText(2).utf8_string(),
              "0 bytes/s now, 0 bytes/s on average; unreadable blocks: 0");
    // Nothing stored: the preview takes a third of the height, the files the rest.
    EXPECT_EQ(window->FSplitter->GetSashPosition(), window->FSplitter->GetClientSize().GetHeight() / 3);

    // The placeholders: Image, Video and Audio have their own, every other category the
    // generic one, all at the thumbnail size; the image list starts with 4 per category.
    using QMApp::ScanResult;
    // The six kinds are three states for thumbnails and three for previews. The preview
    // placeholders are checked against the thumbnail size too.
    for (auto kind : {ScanResult::phThumbnailFailed, ScanResult::phThumbnailIdle, ScanResult::phThumbnailUnsupported,
                      ScanResult::phPreviewFailed, ScanResult::phPreviewIdle, ScanResult::phPreviewUnsupported}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(result.getPlaceholder(kind, FileInf::fcImage).GetSize(), wxSize(160, 120));
        // Walks the categories by number from fcText to fcOther, including fcOther itself. A
        // category that is given a picture of its own must be numbered before fcText, or this loop
        // fails.
        for (int generic = FileInf::fcText; generic <= FileInf::fcOther; ++generic)
            EXPECT_TRUE(samePixels(result.getPlaceholder(kind, generic), result.getPlaceholder(kind, FileInf::fcOther)));
        EXPECT_FALSE(samePixels(result.getPlaceholder(kind, FileInf::fcImage), result.getPlaceholder(kind, FileInf::fcOther)));
        EXPECT_FALSE(samePixels(result.getPlaceholder(kind, FileInf::fcVideo), result.getPlaceholder(kind, FileInf::fcImage)));
    }
    // These fixed slots come before any item's image. The other tests use the same product as the
    // border: an index below it is a placeholder, an index from it upwards belongs to an item.
    EXPECT_EQ(window->FThumbnailManager->getImageList()->GetImageCount(), 4 * ScanResult::kCategoryCount);
    closeForGood(window);
}

// Follows four items through both views. Two photos are loaded by the switch to thumbnails, one
// photo is loaded before it becomes a row, and a text file can never be loaded. The order of the
// steps matters, as each checks the states that the one before left.
TEST(WindowScanResult, RowsSwitchToThumbnailsWhichArriveOnceAndBackToTheDesktopIcons)
{
    FreshHome home("results-rows");
    ResultsController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    Items items(result, "results-rows");
    const std::string photo = jpegBytes(64, 48);
    WindowScanResult* window = nullptr;
    ScanResultItem* first = nullptr;
    ScanResultItem* second = nullptr;
    ScanResultItem* notes = nullptr;
    ScanResultItem* early = nullptr;
    const int placeholders = 4 * QMApp::ScanResult::kCategoryCount;
    Scenario("rows")
        .step("create",
              [&] {
                  window = openWindow();
                  // Reports of finished thumbnails reach the window through this handler. Without
                  // it the items would change state and the image list would not follow.
                  result.setEventHandler(window);
              })
        .step("empty switch",
              [&] {
                  // No rows: only the style and the menu's marks change.
                  window->setThumbnailView(true);
                  EXPECT_TRUE(window->FList->HasFlag(wxLC_ICON));
                  EXPECT_TRUE(window->GetMenuBar()->IsChecked(WindowScanResult::kItemViewThumbnailsId));
                  window->setThumbnailView(false);
                  EXPECT_TRUE(window->GetMenuBar()->IsChecked(WindowScanResult::kItemViewListId));
              })
        .step("found",
              [&] {
                  first = &items.add("IMG_0001.JPG", FileInf::ftJFIFJPEG, photo);
                  second = &items.add("IMG_0002.JPG", FileInf::ftJFIFJPEG, photo);
                  notes = &items.add("notes.txt", FileInf::ftUnknown, "some words\n");
                  early = &items.add("IMG_0003.JPG", FileInf::ftJFIFJPEG, photo);
                  // Asked for while the item is not a row yet. The report then concerns an item
                  // the window does not list, so addItem has to pick up the finished thumbnail
                  // later.
                  early->requestThumbnail();
              })
        .waitFor("early thumbnail", [&] { return early->FThumbnailState == QMApp::iisLoaded; })
        .step("listed",
              [&] {
                  for (ScanResultItem* item : {first, second, notes, early})
                      window->addItem(item);
                  // A failed ASSERT inside a step leaves that step's lambda and not the test, so
                  // the following steps still run.
                  ASSERT_EQ(window->FList->GetItemCount(), 4);
                  EXPECT_EQ(window->FList->GetItemText(0).utf8_string(), first->FTargetFileName);
                  EXPECT_EQ(window->itemOfRow(1), second);
                  // The item remembers its row, and itemOfRow goes the other way; the two have to
                  // agree for reports about an item to reach the right row.
                  EXPECT_EQ(second->FListIndex, 1);
                  // List view asks for nothing; an item that arrived with its thumbnail brought it.
                  EXPECT_EQ(first->FThumbnailState, QMApp::iisIdle);
                  EXPECT_TRUE(window->FThumbnailManager->hasItemImage(*early));
                  EXPECT_FALSE(window->FThumbnailManager->hasItemImage(*first));
                  // The desktop's icon of each name; a text file has another than a photo.
                  wxListItem row;
                  row.SetId(0);
                  // GetItem fills in the fields named by the mask. Without the image bit
                  // GetImage() would not give the row's icon.
                  row.SetMask(wxLIST_MASK_IMAGE);
                  ASSERT_TRUE(window->FList->GetItem(row));
                  EXPECT_EQ(row.GetImage(), window->FSystemIcons.getIconIndex("IMG_0001.JPG"));
              })
        .step("thumbnails",
              [&] {
                  window->setThumbnailView(true);
                  // The request is made inside setThumbnailView, but the picture arrives through
                  // later events. That gap is what lets this step see the generating state.
                  EXPECT_EQ(first->FThumbnailState, QMApp::iisGenerating);
                  // While it is made, a photo shows its category's generating image (index 4c+1).
                  EXPECT_EQ(window->FThumbnailManager->getImageIndex(*first), 4 * FileInf::fcImage + 1);
                  // The early one shows its own image at once, without a new request.
                  EXPECT_EQ(early->FThumbnailState, QMApp::iisLoaded);
                  EXPECT_GE(window->FThumbnailManager->getImageIndex(*early), placeholders);
              })
        .waitFor("arrived",
                 [&] {
                     return first->FThumbnailState == QMApp::iisLoaded && second->FThumbnailState == QMApp::iisLoaded;
                 })
        .step("shown",
              [&] {
                  wxListItem row;
                  row.SetId(1);
                  row.SetMask(wxLIST_MASK_IMAGE);
                  ASSERT_TRUE(window->FList->GetItem(row));
                  EXPECT_EQ(row.GetImage(), window->FThumbnailManager->getImageIndex(*second));
                  EXPECT_GE(row.GetImage(), placeholders);
                  // A file that is no image has the unsupported placeholder of its category.
                  EXPECT_EQ(notes->FThumbnailState, QMApp::iisUnsupported);
                  // An index below the border means the text file still shows a placeholder, so it
                  // takes no slot in the image list. This is why the count below is placeholders +
                  // 3 for four rows.
                  EXPECT_LT(window->FThumbnailManager->getImageIndex(*notes), placeholders);
                  // Three photos, each added once; a second report adds nothing.
                  EXPECT_EQ(window->FThumbnailManager->getImageList()->GetImageCount(), placeholders + 3);
                  window->onThumbnailStateChanged(*first);
                  EXPECT_EQ(window->FThumbnailManager->getImageList()->GetImageCount(), placeholders + 3);
              })
        .step("list again",
              [&] {
                  window->setThumbnailView(false);
                  wxListItem row;
                  row.SetId(2);
                  row.SetMask(wxLIST_MASK_IMAGE);
                  ASSERT_TRUE(window->FList->GetItem(row));
                  // The list view takes its indexes from the system icons and not from the
                  // thumbnail manager. The same number means different pictures in the two views,
                  // so each row needs a new index when the view changes.
                  EXPECT_EQ(row.GetImage(), window->FSystemIcons.getIconIndex(wxString::FromUTF8(notes->FTargetFileName)));
              })
        .run();
    closeForGood(window);
}

TEST(WindowScanResult, SelectionShowsTheFittedPreviewAndCancelsTheRequestItLeaves)
{
    FreshHome home("results-preview");
    ResultsController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    Items items(result, "results-preview");
    // Larger than the preview panel in both directions, so the picture has to be scaled down, and
    // 4:3, so the ratio can be checked afterwards.
    const std::string large = jpegBytes(1600, 1200);
    WindowScanResult* window = nullptr;
    ScanResultItem* first = nullptr;
    ScanResultItem* second = nullptr;
    Scenario("preview")
        .step("create",
              [&] {
                  window = openWindow();
                  result.setEventHandler(window);
                  first = &items.add("IMG_0001.JPG", FileInf::ftJFIFJPEG, large);
                  second = &items.add("IMG_0002.JPG", FileInf::ftJFIFJPEG, large);
                  window->addItem(first);
                  window->addItem(second);
              })
        .step("select one, then the other",
              [&] {
                  // Both selections are made in one step, so the event loop has no turn between
                  // them. Split into two steps, the first preview might arrive in time and leave
                  // no request to cancel.
                  selectRow(window, 0);
                  EXPECT_EQ(window->FSelectedIndex, 0);
                  EXPECT_TRUE(window->FButtonOpen->IsEnabled());
                  EXPECT_TRUE(window->GetMenuBar()->IsEnabled(WindowScanResult::kItemFilePropertiesId));
                  EXPECT_EQ(first->FPreviewState, QMApp::iisGenerating);
                  // The first one's request goes back to Idle when the selection moves on.
                  selectRow(window, 1);
                  EXPECT_EQ(window->FSelectedIndex, 1);
                  EXPECT_EQ(first->FPreviewState, QMApp::iisIdle);
                  EXPECT_EQ(second->FPreviewState, QMApp::iisGenerating);
                  EXPECT_EQ(window->FPreviewItem, second);
              })
        .waitFor("decoded", [&] { return second->FPreviewState == QMApp::iisLoaded; })
        .step("fitted",
              [&] {
                  // Fitted into the panel less 10 in each direction, keeping 4:3.
                  const wxSize client = window->FPreviewPanel->GetClientSize();
                  const wxBitmap shown = window->FPreviewImage->GetBitmap();
                  ASSERT_TRUE(shown.IsOk());
                  EXPECT_TRUE(window->FPreviewImage->IsShown());
                  // The limit is the area the fit works with. In a panel of 800 x 190, for
                  // example, 790 x 180 is left, the height limits, and 1600 x 1200 is shown as 240
                  // x 180.
                  EXPECT_LE(shown.GetWidth(), client.GetWidth() - 10);
                  EXPECT_LE(shown.GetHeight(), client.GetHeight() - 10);
                  // The tolerance allows for whole pixels: at a height of 180, one pixel more in
                  // width changes the ratio by about 0.006.
                  EXPECT_NEAR(double(shown.GetWidth()) / shown.GetHeight(), 4.0 / 3.0, 0.02);
                  // The window remembers the panel size for which it last fitted the picture. The
                  // wait after the resize uses the remembered height to see that the preview was
                  // made again.
                  EXPECT_EQ(window->FPreviewWidth, client.GetWidth());
                  // A report about another item changes nothing.
                  first->FPreviewState = QMApp::iisFailed;
                  // The state is set by hand; nothing really failed. Handling this report as if it
                  // were about the selected item would replace the picture being shown.
                  window->onPreviewStateChanged(*first);
                  EXPECT_EQ(window->FPreviewItem, second);
              })
        .step("resize", [&] { window->FSplitter->SetSashPosition(200); })
        .waitFor("shown again at the new size",
                 [&] { return window->FPreviewHeight == window->FPreviewPanel->GetClientSize().GetHeight(); })
        .step("deselect",
              [&] {
                  // A new value of 0 under the mask of the selected bit clears the selection and
                  // leaves the focus alone. From then on FSelectedIndex is -1, the value for no
                  // selection.
                  window->FList->SetItemState(1, 0, wxLIST_STATE_SELECTED);
                  EXPECT_EQ(window->FSelectedIndex, -1);
                  EXPECT_FALSE(window->FButtonOpen->IsEnabled());
                  EXPECT_FALSE(window->FPreviewImage->IsShown());
                  EXPECT_EQ(window->FPreviewItem, nullptr);
              })
        .run();
    closeForGood(window);
}

// Keys move the selection as a click does, in either view: the file highlighted and previewed
// is the one Properties and Open act on.
TEST(WindowScanResult, HomeAndEndSelectAFileWhoseCommandsAreOnInBothViews)
{
    FreshHome home("results-keys");
    ResultsController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    Items items(result, "results-keys");
    WindowScanResult* window = nullptr;
    // Captures the window by reference, because it is still null here and is a different one in
    // each round.
    const auto expectSelected = [&window](long row) {
        EXPECT_EQ(window->FSelectedIndex, row);
        // The search starts before row 0 and returns the first selected row. For row 11 this also
        // proves that no earlier row stayed selected.
        EXPECT_EQ(window->FList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), row);
        EXPECT_TRUE(window->FButtonOpen->IsEnabled());
        EXPECT_TRUE(window->FButtonProperties->IsEnabled());
        EXPECT_TRUE(window->GetMenuBar()->IsEnabled(WindowScanResult::kItemFilePropertiesId));
        EXPECT_TRUE(window->GetMenuBar()->IsEnabled(WindowScanResult::kItemFileOpenId));
        EXPECT_EQ(window->FPreviewItem, window->itemOfRow(row));
    };
    // Both rounds share one controller and one scan result, so each has to leave them empty for
    // the next.
    for (const bool thumbnails : {true, false}) {
        SCOPED_TRACE(thumbnails ? "thumbnails" : "list");
        Scenario scenario(thumbnails ? "keys in the thumbnails" : "keys in the list");
        // More rows than the view shows: End and Home scroll.
        scenario
            .step("create",
                  [&] {
                      window = openWindow();
                      result.setEventHandler(window);
                      // Twelve rows are numbered 0 to 11, which is where the 11 expected after End
                      // comes from. The names run from IMG_0010.JPG to IMG_0021.JPG.
                      for (int i = 0; i < 12; ++i) {
                          ScanResultItem& item = items.add("IMG_00" + std::to_string(10 + i) + ".JPG",
                                                           FileInf::ftJFIFJPEG, jpegBytes(160, 120));
                          window->addItem(&item);
                      }
                      window->setThumbnailView(thumbnails);
                  })
            .pause(200);
        // Typed on the X server's keyboard into the list, which has the focus as after a click.
        int typed = 0;
        // The focus is set before each key, as keys go to the focused control. The counter rises
        // after typeKey has returned, and the waits below use it to hold back the checks until
        // then.
        const auto type = [&](int key) {
            window->FList->SetFocus();
            KxDialogTest::typeKey(window->FList, key);
            ++typed;
        };
        // End starts with nothing selected and Home then has to cross the whole list. The second
        // Home is pressed on a row that is already selected, which must keep the selection and not
        // clear it.
        scenario.modal("End", [&] { type(WXK_END); })
            .waitFor("typed", [&] { return typed == 1; })
            .step("the last file", [&] { expectSelected(11); })
            .modal("Home", [&] { type(WXK_HOME); })
            .waitFor("typed", [&] { return typed == 2; })
            .step("the first file", [&] { expectSelected(0); })
            .modal("Home again", [&] { type(WXK_HOME); })
            .waitFor("typed", [&] { return typed == 3; })
            .step("still the first file", [&] { expectSelected(0); });
        scenario.run();
        closeForGood(window);
        window = nullptr;
        // The window goes first, so no open window lists the items when they are removed. The next
        // round then starts at row 0 with items of its own.
        result.clear();
    }
}

// The items have no content and no event handler is set, so the rows keep placeholders of one
// size. The positions of the first two icons then tell how many fit above each other.
TEST(WindowScanResult, ThumbnailsFlowAgainWhenTheListGrows)
{
    FreshHome home("results-reflow");
    ResultsController controller;
    Items items(*controller.getScanResult(), "results-reflow");
    WindowScanResult* window = nullptr;
    Scenario("reflow")
        .step("create",
              [&] {
                  window = openWindow();
                  window->setThumbnailView(true);
                  for (int i = 0; i < 8; ++i)
                      window->addItem(&items.add("IMG_000" + std::to_string(i) + ".JPG", FileInf::ftJFIFJPEG, {}));
              })
        .waitFor("sash placed", [&] { return window->FSashPlaced; })
        .pause(100)
        .step("one icon high",
              [&] {
                  // Icons fill columns from the top; the list below the sash holds one.
                  wxPoint first, second;
                  ASSERT_TRUE(window->FList->GetItemPosition(0, first));
                  ASSERT_TRUE(window->FList->GetItemPosition(1, second));
                  // Equal y with a larger x means that the second icon began a new column, so one
                  // icon fills the list's height. After the list has grown, x is equal and y
                  // larger instead.
                  EXPECT_EQ(second.y, first.y);
                  EXPECT_GT(second.x, first.x);
                  // The taller frame and the higher sash both give height to the list, while the
                  // width asked for stays 800. The new flow therefore comes from the height.
                  window->SetSize(wxSize(800, 900));
                  window->FSplitter->SetSashPosition(100);
              })
        .pause(200)
        .step("two icons high",
              [&] {
                  wxPoint first, second;
                  ASSERT_TRUE(window->FList->GetItemPosition(0, first));
                  ASSERT_TRUE(window->FList->GetItemPosition(1, second));
                  EXPECT_EQ(second.x, first.x);
                  EXPECT_GT(second.y, first.y);
              })
        .run();
    closeForGood(window);
}

TEST(WindowScanResult, PreviewFitKeepsTheAspectWithinTheAreaAndNeverBelow32)
{
    struct Case
    {
        wxSize FBitmap, FClient, FExpected;
    };
    // The area is the panel less 10 each way. For 6000 x 4000 in 800 x 300 it is 790 x 290, and
    // 290 * 6000 / 4000 gives a width of 435. A panel of 20 x 20 would leave 10 x 10, which is
    // raised to 32 x 32. That minimum belongs to the area and not to the result: the thin line
    // gets 800 * 10 / 100000, less than one pixel, and is kept at 1.
    const Case cases[] = {
        {{6000, 4000}, {800, 300}, {435, 290}},  // the height limits
        {{4000, 6000}, {800, 300}, {193, 290}},
        {{6000, 1000}, {810, 600}, {800, 133}},  // the width limits
        {{300, 200}, {800, 300}, {300, 200}},    // fits: unchanged
        {{790, 290}, {800, 300}, {790, 290}},    // exactly the area
        {{200, 200}, {20, 20}, {32, 32}},        // a tiny panel still gives 32 x 32
        {{100000, 10}, {810, 300}, {800, 1}},    // a thin line keeps a pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.FBitmap.x << "x" << c.FBitmap.y << " in " << c.FClient.x << "x" << c.FClient.y);
        // Called on the class, so the sizes are checked without opening a window.
        EXPECT_EQ(WindowScanResult::previewFitSize(c.FBitmap, c.FClient), c.FExpected);
    }
}

TEST(WindowScanResult, OpenAsksForFilesThatCouldRunNeverOpensDesktopEntriesAndNeedsASavedSelection)
{
    FreshHome home("results-open-item");
    ResultsController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    Items items(result, "results-open-item");
    WindowScanResult* window = nullptr;
    struct Case
    {
        const char* FName;
        std::string FBytes;
        int FAnswer;  ///< the question's answer; 0: no question expected
        bool FOpened;
    };
    // The script appears twice to cover both answers. The fourth case has the bytes of a program
    // under a photo's name, so the name alone cannot decide. The desktop entry is refused without
    // a question, which is why it combines answer 0 with not opened.
    const std::vector<Case> cases = {
        {"photo.jpg", jpegBytes(8, 8), 0, true},
        {"run.sh", "#!/bin/sh\necho hi\n", DialogMessage::kNo, false},
        {"run.sh", "#!/bin/sh\necho hi\n", DialogMessage::kYes, true},
        {"Photo.JPG", std::string("\x7f" "ELF\2\1\1", 7), DialogMessage::kNo, false},  // a program under a photo's name
        {"start.desktop", "[Desktop Entry]\nExec=sh\n", 0, false},
    };
    std::vector<std::string> paths;
    // The steps run inside scenario.run(), after the loop that queues them has ended. The current
    // case and the count before it therefore live out here, and the select step of each case sets
    // them.
    size_t index = 0;
    size_t before = 0;
    Scenario scenario("open item");
    scenario.step("create", [&] {
        window = openWindow();
        // Nothing selected: Open does nothing.
        window->openItem();
        EXPECT_EQ(openRequests(controller), 0u);
        // A row whose item the save step never saved has nothing to open.
        ScanResultItem& unsaved = items.add("lost.jpg", FileInf::ftJFIFJPEG, {});
        // This unsaved item takes row 0, so case i is found in row i + 1.
        window->addItem(&unsaved);
        selectRow(window, 0);
        window->openItem();
        EXPECT_EQ(openRequests(controller), 0u);
        for (const Case& c : cases) {
            // Every case is announced as a JPEG whatever it holds, so the recorded type cannot be
            // what makes Open ask or refuse.
            ScanResultItem& item = items.add(c.FName, FileInf::ftJFIFJPEG, c.FBytes);
            // The number in front keeps the two scripts in separate files, 1-run.sh and 2-run.sh,
            // and leaves the extension at the end where it counts. The size is read before the new
            // path is added, so the numbers start at 0.
            paths.push_back(items.save(item, std::to_string(paths.size()) + "-" + c.FName, c.FBytes));
            window->addItem(&item);
        }
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The loop variable is copied because it no longer exists when the step runs. The later
        // steps of the case read index instead.
        scenario.step(std::string("select ") + c.FName, [&, i] {
            index = i;
            before = openRequests(controller);
            selectRow(window, long(i) + 1);
        });
        // openItem does not return while its question is open, so it runs as a modal step and the
        // steps queued after it answer the dialog.
        scenario.modal(std::string("open ") + c.FName, [&] { window->openItem(); });
        if (c.FAnswer != 0) {
            scenario.waitFor("question", [] { return KxGuiTest::findDialog("DialogMessage") != nullptr; });
            scenario.step("answer", [&] { EXPECT_TRUE(KxGuiTest::endModal("DialogMessage", cases[index].FAnswer)); });
            scenario.waitFor("answered", [] { return KxGuiTest::findDialog("DialogMessage") == nullptr; });
        }
        // Gives openItem time to go on after the dialog has closed, before the requests are
        // counted.
        scenario.pause(40);
        scenario.step(std::string("checked ") + c.FName, [&] {
            const Case& now = cases[index];
            EXPECT_EQ(openRequests(controller), before + (now.FOpened ? 1 : 0)) << now.FName;
            if (now.FOpened) {
                // The request has to name the saved file and not the work file the item was
                // recovered into.
                EXPECT_EQ(controller.scripted().FRequests.back().FText, paths[index]);
            }
        });
    }
    scenario.run();
    // Looks at requests of every kind, so a desktop entry handed on in some way other than an open
    // request would be found too.
    for (const auto& request : controller.scripted().FRequests)
        EXPECT_EQ(request.FText.find(".desktop"), std::string::npos) << request.FText;
    closeForGood(window);
}

TEST(WindowScanResult, CommandsOpenTheFolderLeaveTheWebAloneAndOpenDialogsOnlyAtTheNextIdle)
{
    FreshHome home("results-commands");
    ResultsController controller;
    WindowScanResult* window = nullptr;
    // Starts as true so that the check at the end fails if the step that sets it never ran.
    bool aboutDuringCommand = true;
    Scenario("commands")
        .step("create", [&] { window = openWindow(); })
        .step("folder and web",
              [&] {
                  menuCommand(window, WindowScanResult::kItemFileOutputFolderId);
                  ASSERT_EQ(openRequests(controller), 1u);
                  EXPECT_EQ(controller.scripted().FRequests.back().FText,
                            controller.getCategorySaveDirectory(QMApp::dtcNone));
                  // The default data names no home page: Help > Web does nothing.
                  EXPECT_EQ(WindowScanResult::homePageAddress(), "");
                  menuCommand(window, WindowScanResult::kItemHelpWebId);
                  EXPECT_EQ(openRequests(controller), 1u);
                  // Commands that need a selection do nothing without one.
                  menuCommand(window, WindowScanResult::kItemFileOpenId);
                  menuCommand(window, WindowScanResult::kItemFilePropertiesId);
                  EXPECT_EQ(openRequests(controller), 1u);
              })
        .step("view menu",
              [&] {
                  menuCommand(window, WindowScanResult::kItemViewThumbnailsId);
                  EXPECT_TRUE(window->isThumbnailView());
                  // The click is sent to the button and travels up to the window, as command
                  // events do. In the thumbnail view this button leads back to the list.
                  wxCommandEvent click(wxEVT_BUTTON, WindowScanResult::kButtonPreviewId);
                  click.SetEventObject(window->FButtonPreview);
                  window->FButtonPreview->ProcessWindowEvent(click);
                  EXPECT_FALSE(window->isThumbnailView());
              })
        .step("about asked",
              [&] {
                  menuCommand(window, WindowScanResult::kItemHelpAboutId);
                  aboutDuringCommand = KxGuiTest::findDialog("DialogAbout") != nullptr;
                  EXPECT_TRUE(window->FShowAbout);
                  // Idle events come when the event loop has run out of work. Waking it makes sure
                  // that one follows even though no input arrives, and the About dialog opens from
                  // there.
                  wxWakeUpIdle();
              })
        .waitFor("about open", [] { return KxGuiTest::findDialog("DialogAbout") != nullptr; })
        .step("about flag cleared",
              [&] {
                  // The dialog's own modal loop has idle times as well. The flag has to be down
                  // while the dialog is open, or the next idle would open a second one.
                  EXPECT_FALSE(window->FShowAbout);
                  KxGuiTest::endModal("DialogAbout", wxID_OK);
              })
        .waitFor("about closed", [] { return KxGuiTest::findDialog("DialogAbout") == nullptr; })
        .run();
    EXPECT_FALSE(aboutDuringCommand);
    closeForGood(window);
}

TEST(WindowScanResult, TheFinalCloseDetachesStoresThePlacementAndLeavesRowsOfRemovedItemsEmpty)
{
    FreshHome home("results-close");
    ResultsController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    Items items(result, "results-close");
    WindowScanResult* window = nullptr;
    bool destroyed = false;
    Scenario("close")
        .step("create",
              [&] {
                  window = openWindow();
                  window->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
                      // Destroy events of child windows travel up to this handler too, so the
                      // window has to be compared before the flag is set.
                      if (event.GetWindow() == window)
                          destroyed = true;
                      event.Skip();
                  });
                  result.setEventHandler(window);
                  window->addItem(&items.add("IMG_0001.JPG", FileInf::ftJFIFJPEG, jpegBytes(16, 16)));
                  selectRow(window, 0);
              })
        .waitFor("sash placed", [&] { return window->FSashPlaced; })
        .step("sash moved", [&] { window->FSplitter->SetSashPosition(220); })
        .step("cleared",
              [&] {
                  // The scan result lets its items go while the window still lists them: the
                  // rows stay, empty, and nothing points at the items any more.
                  result.clear();
                  EXPECT_EQ(window->FList->GetItemCount(), 1);
                  // A row without an item gives null, so each method that takes a row has to allow
                  // for it. The calls below run through opening, previewing and both view changes
                  // with such a row.
                  EXPECT_EQ(window->itemOfRow(0), nullptr);
                  EXPECT_EQ(window->FPreviewItem, nullptr);
                  window->openItem();
                  window->showPreview(0);
                  window->setThumbnailView(true);
                  window->setThumbnailView(false);
              })
        .step("close for good",
              [&] {
                  window->FAllowClose = true;
                  // Close() returns true when the close was not vetoed. The window still exists at
                  // this point, and the next wait sees it go.
                  EXPECT_TRUE(window->Close());
              })
        .waitFor("destroyed", [&] { return destroyed; })
        .run();
    // The scan result outlives its window. A handler left behind would send later reports to a
    // deleted object.
    EXPECT_EQ(result.getEventHandler(), nullptr);
    // The next results window opens with the sash where this one left it.
    WindowScanResult* next = nullptr;
    Scenario("reopen")
        .step("create", [&] { next = openWindow(); })
        .waitFor("sash placed", [&] { return next->FSashPlaced; })
        .run();
    ASSERT_NE(next, nullptr);
    // The value cannot be the default: a third of a splitter inside a frame 600 high is less than
    // 200.
    EXPECT_EQ(next->FSplitter->GetSashPosition(), 220);
    closeForGood(next);
}

// Closes the window without FAllowClose, once by the New Scan button and once by a close event
// that allows no veto. Both have to end in the same state: window gone, items cleared, wizard
// shown. The second round reuses the controller, so it also starts from what the first one left.
TEST(WindowScanResult, ClosingTheShownWindowReturnsToTheWizardOnceEvenWithoutVeto)
{
    FreshHome home("results-return");
    ResultsController controller;
    for (const bool canVeto : {true, false}) {
        SCOPED_TRACE(canVeto ? "New Scan" : "a close that cannot be vetoed");
        WindowScanResult* window = nullptr;
        // A counter and not a flag, so that a second destruction would be noticed. The pause after
        // the wait leaves time for one to happen.
        int destroyed = 0;
        Scenario("return")
            .step("open",
                  [&] {
                      if (WindowSetup* setup = controller.getSetupWindow())
                          setup->Hide();
                      window = openWindow();
                      // The pointer is copied into the handler, which compares it with the sender
                      // while the window is being destroyed. The counter is taken by reference and
                      // outlives the scenario.
                      window->Bind(wxEVT_DESTROY, [&, window](wxWindowDestroyEvent& event) {
                          if (event.GetWindow() == window)
                              ++destroyed;
                          event.Skip();
                      });
                      // The controller has to know the window as its own, as it is the controller
                      // that clears the pointer and brings the wizard back.
                      controller.adopt(window);
                      controller.getScanResult()->setEventHandler(window);
                  })
            .step("close",
                  [&] {
                      if (canVeto) {
                          wxCommandEvent click(wxEVT_BUTTON, WindowScanResult::kButtonNewScanId);
                          click.SetEventObject(window->FButtonNewScan);
                          window->FButtonNewScan->ProcessWindowEvent(click);
                      } else {
                          // The same event that Close(true) sends. The handler may not refuse it,
                          // so the return to the wizard has to work without a veto.
                          wxCloseEvent close(wxEVT_CLOSE_WINDOW, window->GetId());
                          close.SetEventObject(window);
                          close.SetCanVeto(false);
                          window->ProcessWindowEvent(close);
                      }
                  })
            .waitFor("gone", [&] { return destroyed > 0; })
            .pause(60)
            .run();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(controller.getResultWindow(), nullptr);
        EXPECT_EQ(controller.getScanResult()->getEventHandler(), nullptr);
        EXPECT_TRUE(controller.getScanResult()->items().empty());
        ASSERT_NE(controller.getSetupWindow(), nullptr);
        EXPECT_TRUE(controller.getSetupWindow()->IsShown());
    }
}

// Scrolls through 120 photos with a cache that holds 54. It watches three things on the way: which
// rows are asked for, how often each is made, and how many pictures the window keeps at a time.
TEST(WindowScanResult, ThumbnailsAreMadeOnlyForRowsInViewEachOnceAndOnlyRowsInViewHoldPictures)
{
    FreshHome home("results-in-view");
    ResultsController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    Items items(result, "results-in-view");
    // The smallest budget the cache takes (4 MiB, 54 thumbnails) is passed well before the end.
    result.thumbnailCache().setMaxSize(4);
    // A thumbnail of 160 x 120 at 4 bytes a pixel takes 76800 bytes. 4 MiB is 4194304 bytes, which
    // gives 54.6 and so 54 whole thumbnails.
    const long capacity = WindowScanResult::thumbnailCapacity();
    // Large enough to fill the thumbnail box, so each thumbnail weighs what the budget counts.
    const std::string photo = jpegBytes(320, 240);
    std::vector<ScanResultItem*> rows;
    for (int i = 0; i < 120; ++i)
        rows.push_back(&items.add("IMG_" + std::to_string(1000 + i) + ".JPG", FileInf::ftJFIFJPEG, photo));
    CountingWindow* window = nullptr;
    const int placeholders = 4 * QMApp::ScanResult::kCategoryCount;
    const auto inViewLoaded = [&] {
        // Both ends of the range are included. With nothing in view it is 0 to -1, so the loop
        // does not run.
        const auto [first, last] = window->thumbnailRowsInView();
        for (long row = first; row <= last; ++row)
            if (rows[size_t(row)]->FThumbnailState != QMApp::iisLoaded)
                return false;
        // An empty range counts as not loaded. Otherwise a wait would pass at once in a view that
        // shows no rows.
        return first <= last;
    };
    // The two peaks are sampled once a page, when all rows in view are loaded and the window holds
    // the most for that page.
    size_t heldMost = 0;
    int imagesMost = 0;
    Scenario scenario("in view");
    scenario
        .step("listed",
              [&] {
                  EXPECT_EQ(capacity, 54);
                  window = new CountingWindow;
                  window->Show();
                  result.setEventHandler(window);
                  for (ScanResultItem* item : rows)
                      window->addItem(item);
                  // The flow's final request in the list view asks for nothing.
                  window->requestThumbnails();
              })
        .pause(200)
        .step("the list view decodes none", [&] {
            for (ScanResultItem* item : rows)
                EXPECT_EQ(item->FThumbnailState, QMApp::iisIdle);
            EXPECT_EQ(window->thumbnailRowsInView(), (std::pair<long, long>(0, -1)));
        })
        .step("thumbnails, then at once the end of the list", [&] {
            // The switch and the scroll share one step, so the first rows' thumbnails cannot be
            // reported in between. Their requests are still open when the scroll takes them back.
            window->setThumbnailView(true);
            const auto [first, last] = window->thumbnailRowsInView();
            EXPECT_EQ(first, 0);
            EXPECT_GE(last, 4);
            EXPECT_LT(last, 40) << "rows in view with a margin, not all";
            EXPECT_EQ(rows[0]->FThumbnailState, QMApp::iisGenerating);
            EXPECT_EQ(rows[100]->FThumbnailState, QMApp::iisIdle);
            // A scroll past them before they came: their requests are taken back.
            window->FList->EnsureVisible(long(rows.size()) - 1);
            // Called directly so that the states can be checked at once, without waiting for the
            // events of the scroll.
            window->updateThumbnailsInView();
            EXPECT_EQ(rows[0]->FThumbnailState, QMApp::iisIdle);
            EXPECT_EQ(window->thumbnailRowsInView().second, long(rows.size()) - 1);
            EXPECT_EQ(rows.back()->FThumbnailState, QMApp::iisGenerating);
        })
        .waitFor("the end's thumbnails", inViewLoaded)
        .pause(100)
        .step("the start was never made; back to it", [&] {
            EXPECT_EQ(rows[0]->FThumbnailState, QMApp::iisIdle);
            EXPECT_FALSE(window->FLoaded.contains(rows[0]));
            window->FList->EnsureVisible(0);
        });
    // Then page by page through the whole list, as a user scrolls.
    for (int page = 0; page < 30; ++page) {
        // Each page is complete before the list moves on. A scroll any earlier would take back
        // open requests, and those rows would never be counted.
        scenario.waitFor("page in view", inViewLoaded);
        scenario.step("next page", [&] {
            heldMost = std::max(heldMost, window->FThumbnailManager->heldImageCount());
            imagesMost = std::max(imagesMost, window->FThumbnailManager->getImageList()->GetImageCount());
            // The list scrolls sideways a view's width, as a click beside the scroll bar's
            // thumb does.
            wxListCtrl* list = window->FList;
            // View start and Scroll() count in scroll units, not pixels, so the view's width is
            // divided by the unit. A width of 780 with a unit of 15 moves by 52 units. The unit is
            // raised to at least 1 because it is 0 when the list does not scroll that way, and the
            // -1 leaves the vertical position as it is.
            int x = 0, y = 0, unitX = 1, unitY = 1;
            list->GetViewStart(&x, &y);
            list->GetScrollPixelsPerUnit(&unitX, &unitY);
            list->Scroll(x + list->GetClientSize().GetWidth() / std::max(unitX, 1), -1);
        });
    }
    scenario.waitFor("last page in view", inViewLoaded).run();
    ASSERT_NE(window, nullptr);

    // Every row was in view once and got its thumbnail once; the ones seen at the end at the
    // start were made once more, after the cache had let them go.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_GE(window->FLoaded[rows[i]], 1) << i;

    int made = 0;
    for (const auto& [item, count] : window->FLoaded)
        made += count;
    // The limit is 160 for 120 rows. It leaves room for the rows seen at the end before the paging
    // began, and fails if rows in general were made twice, which would give 240.
    EXPECT_LE(made, int(rows.size()) + 40);
    std::cout << "[ measured ] " << rows.size() << " rows scrolled through: " << made << " thumbnails made, at most "
              << heldMost << " held by the window, image list at most " << imagesMost << " pictures (cache holds "
              << capacity << ")" << std::endl;
    // Only rows in view hold pictures, and the slots of pictures given up are used again.
    const auto [first, last] = window->thumbnailRowsInView();
    ASSERT_LE(first, last);
    // The range includes both ends, hence the + 1: rows 110 to 119 allow ten pictures.
    EXPECT_LE(window->FThumbnailManager->heldImageCount(), size_t(last - first + 1));
    EXPECT_LE(heldMost, size_t(capacity));
    // All 120 rows passed through the list, but it may not grow beyond the placeholders and 54
    // more. That holds only if a slot given up is filled again.
    EXPECT_LE(imagesMost, placeholders + capacity);
    // A picture in the list is the item's own bitmap, not a copy of it.
    ScanResultItem* shown = rows[size_t(last)];
    ASSERT_EQ(shown->FThumbnailState, QMApp::iisLoaded);
    // IsSameAs is true when both bitmaps share the same data and not merely equal pixels, so the
    // list costs no second copy of the picture.
    EXPECT_TRUE(window->FThumbnailManager->getImageList()
                    ->GetBitmap(window->FThumbnailManager->getImageIndex(*shown))
                    .IsSameAs(shown->FThumbnail));
    // The list view takes back what is still asked for.
    window->FList->EnsureVisible(0);
    // Back at the start, rows whose thumbnails the cache has let go are asked for again. The
    // switch to the list view follows without a wait, so it has requests to take back.
    window->updateThumbnailsInView();
    window->setThumbnailView(false);
    EXPECT_TRUE(window->FThumbnailRequests.empty());
    for (ScanResultItem* item : rows)
        EXPECT_NE(item->FThumbnailState, QMApp::iisGenerating);
    closeForGood(window);
}

TEST(WindowScanResult, WithoutAnOpenerTheFolderTheFileAndTheHelpAreNamedInAMessage)
{
    FreshHome home("results-no-opener");
    ResultsController controller;
    QMApp::ScanResult& result = *controller.getScanResult();
    Items items(result, "results-no-opener");
    // Every attempt to open something now reports failure, which is what leads the window to its
    // message. The last step turns it back on.
    controller.scripted().FShellOpenResult = false;
    controller.FRecordMessages = true;
    // Set before the window exists. The folder lies in the test's work directory because a step
    // below removes the output folder and makes it again.
    QMApp::ControllerModel::setSaveDirectory((KxTest::workDir() / "results-no-opener-saved").string());
    WindowScanResult* window = nullptr;
    std::string saved;
    Scenario("no opener")
        .step("open", [&] {
            window = openWindow();
            ScanResultItem& item = items.add("photo.jpg", FileInf::ftJFIFJPEG, jpegBytes(8, 8));
            saved = items.save(item, "photo.jpg", jpegBytes(8, 8));
            window->addItem(&item);
            // The Open command needs a selected, saved item to get as far as the opener.
            selectRow(window, 0);
        })
        .step("the output folder's line", [&] {
            // Named and opened only once the save step has made it.
            const std::string folder = controller.getCategorySaveDirectory(QMApp::dtcNone);
            fs::remove_all(folder);
            // Called directly so that the line, its tooltip, the button and the menu item can be
            // checked together, first without the folder and then with it.
            window->refreshStatusBar();
            EXPECT_EQ(window->FOutputFolderLine->GetLabelText().utf8_string(),
                      "Output folder: none yet, as no file has been saved");
            EXPECT_EQ(window->FOutputFolderLine->GetToolTipText().utf8_string(), "");
            EXPECT_FALSE(window->FButtonOutputFolder->IsEnabled());
            EXPECT_FALSE(window->GetMenuBar()->IsEnabled(WindowScanResult::kItemFileOutputFolderId));
            fs::create_directories(folder);
            window->refreshStatusBar();
            EXPECT_EQ(window->FOutputFolderLine->GetLabelText().utf8_string(), "Output folder: " + folder);
            EXPECT_EQ(window->FOutputFolderLine->GetToolTipText().utf8_string(), folder);
            EXPECT_TRUE(window->FButtonOutputFolder->IsEnabled());
            EXPECT_TRUE(window->GetMenuBar()->IsEnabled(WindowScanResult::kItemFileOutputFolderId));
        })
        .step("commands", [&] {
            // Each command is paired with the path or address that its message has to name. The
            // photo opens without a question, so it adds one message like the others.
            const std::pair<int, std::string> cases[] = {
                {WindowScanResult::kItemFileOutputFolderId, controller.getCategorySaveDirectory(QMApp::dtcNone)},
                {WindowScanResult::kItemFileOpenId, saved},
                {WindowScanResult::kItemHelpContentsId, controller.helpAddress()},
            };
            for (const auto& [id, path] : cases) {
                SCOPED_TRACE(path);
                ASSERT_FALSE(path.empty());
                const size_t before = controller.FMessages.size();
                menuCommand(window, id);
                ASSERT_EQ(controller.FMessages.size(), before + 1);
                const auto& message = controller.FMessages.back();
                EXPECT_NE(message.FText.find(path), std::string::npos) << message.FText;
                EXPECT_EQ(message.FCaption, controller.translateUTF8("WindowScanResult.NoOpenerTitle",
                                                                     Application::Controller::noVariables()));
                EXPECT_EQ(message.FParent, window);
            }
            // With an opener nothing is said.
            controller.scripted().FShellOpenResult = true;
            menuCommand(window, WindowScanResult::kItemFileOutputFolderId);
            // Three messages from the three cases above, and none from the command just sent.
            EXPECT_EQ(controller.FMessages.size(), 3u);
        })
        .run();
    closeForGood(window);
}
