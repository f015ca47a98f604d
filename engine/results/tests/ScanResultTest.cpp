// The scan result and its items: target names, events, image states, bitmaps and budgets.

#include "KxTest/TestEnv.h"

#include "FileInf/FileInformation.h"
#include "Files/File.h"
#include "Image/ImageBuffer.h"
#include "Image/ImageCache.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultEventHandler.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/ScanThreadEvent.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/rawbmp.h>

#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;
using QMApp::ScanResult;
using QMApp::ScanResultItem;

// Turns each callback into one line of text in order of arrival, so a test can compare whole
// sequences. The item is read inside the callback, so the text shows what a listener sees at that
// moment: a rename is recorded with the new name, a state change with the new state.
struct Recorder : QMApp::ScanResultEventHandler
{
    void onItemAdded(ScanResultItem& item) override { FCalls.push_back("added " + item.getTargetFileName()); }
    void onItemStateChanged(ScanResultItem& item) override
    {
        FCalls.push_back("state " + QMApp::printItemRecoveryState(item.getRecoveryState()));
    }
    void onThumbnailStateChanged(ScanResultItem& item) override
    {
        FCalls.push_back("thumbnail " + QMApp::printItemImageState(item.getThumbnailState()));
    }
    void onPreviewStateChanged(ScanResultItem& item) override
    {
        FCalls.push_back("preview " + QMApp::printItemImageState(item.getPreviewState()));
    }
    void onItemRemoved(ScanResultItem& item) override { FCalls.push_back("removed " + item.getTargetFileName()); }
    void onTargetFileNameChanged(ScanResultItem& item) override { FCalls.push_back("renamed " + item.getTargetFileName()); }
    void onItemUpdated(ScanResultItem&) override { FCalls.push_back("updated"); }
    std::vector<std::string> FCalls;
};

class ScanResultTest : public ::testing::Test
{
protected:
    // Two groups of budget, width and height: 16 for 120 x 120 thumbnails, 32 for 800 x 600
    // previews.
    ScanResultTest() : FResult(16, 120, 120, 32, 800, 600, "/nonexistent/Tessary") {}

    /// Announces a file found by content (type given) or through a file system (type null).
    ScanResultItem& announce(const std::string& name, FileInf::EFileType type = FileInf::ftUnknown,
                             bool content = true)
    {
        // A fresh work path for each call. It is the item's key, so items announced with the same
        // or an empty name can still be told apart by the lookup below.
        const std::string work = (KxTest::workDir() / ("QM" + std::to_string(++FCounter))).string();
        if (content) {
            QMApp::ScanThreadEventFileRecoverableContent event;
            event.FName = name;
            event.FWorkFileName = work;
            event.FFileType = type;
            FResult.handleScanThreadEvent(event);
        } else {
            QMApp::ScanThreadEventFileRecoverableFileSystem event;
            event.FName = name;
            event.FWorkFileName = work;
            event.FFileSystem = "FAT32";
            event.FPath = "DCIM/";
            event.FDeleted = true;
            FResult.handleScanThreadEvent(event);
        }
        ScanResultItem* item = FResult.findItem(work);
        EXPECT_NE(item, nullptr);
        return *item;
    }

    /// Completes an item with a work file of the given bytes.
    void complete(ScanResultItem& item, const std::string& bytes, bool partial = false)
    {
        {
            // The inner scope closes the stream before the file is opened again below; otherwise
            // the bytes could still sit in the stream's buffer.
            std::ofstream out(item.getKey(), std::ios::binary);
            out << bytes;
        }
        auto file = std::make_unique<Files::File>(item.getKey());
        EXPECT_TRUE(file->open(false));
        auto information = std::make_unique<FileInf::FileInformation>();
        // The event takes over the open file and the information; the key tells the result which
        // item they belong to.
        QMApp::ScanThreadEventFileRecoveryCompleted event(std::move(file), std::move(information), item.getKey(),
                                                          partial);
        FResult.handleScanThreadEvent(event);
    }

    ScanResult FResult;
    // Not reset by FResult.clear(), so work paths do not repeat within a test. The framework
    // builds a new fixture for each test, which starts at 0 again.
    int FCounter = 0;
};

// All names go into one register, so the order of the cases matters. "A.JPG" becomes "A (1).JPG"
// because "a.jpg" is taken and case is ignored. Generated numbers run separately for each
// extension: two JPEGs make "a:b.jpg" the third, File003.jpg, while "what:ever" starts at File001.
TEST_F(ScanResultTest, TargetNamesFollowTheReportedNamesAndStayUnique)
{
    struct Case
    {
        const char* FName;
        FileInf::EFileType FType;
        bool FContent;
        const char* FTarget;
    };
    std::string longStem;  // 200 characters, 400 bytes: a valid name too long for Linux
    for (int i = 0; i < 200; ++i)
        longStem += "\xC3\xA9";
    // Builds the expected stems from the same two-byte character as longStem, so repeat(125) is
    // 250 bytes.
    const auto repeat = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "\xC3\xA9";
        return text;
    };
    // The first four rows cover a lost first character, reported as "?". It is filled in where the
    // rest of the name fits a known pattern and becomes "_" otherwise; the case of the extension
    // counts here, as the two VI_0001 rows show.
    const Case cases[] = {
        {"?MG_0001.JPG", FileInf::ftUnknown, false, "IMG_0001.JPG"},
        {"?SC_0001.JPG", FileInf::ftUnknown, false, "DSC_0001.JPG"},
        {"?VI_0001.AVI", FileInf::ftUnknown, false, "AVI_0001.AVI"},
        {"?VI_0001.avi", FileInf::ftUnknown, false, "_VI_0001.avi"},
        {"a.jpg", FileInf::ftUnknown, false, "a.jpg"},
        {"A.JPG", FileInf::ftUnknown, false, "A (1).JPG"},
        {"a.jpg", FileInf::ftUnknown, false, "a (2).jpg"},
        {"", FileInf::ftJFIFJPEG, true, "File001.jpg"},
        {"", FileInf::ftJFIFJPEG, true, "File002.jpg"},
        {"", FileInf::ftPNG, true, "File001.png"},
        // No trailing "." for a name without an extension.
        {"README", FileInf::ftUnknown, false, "README"},
        // A name that cannot serve keeps its extension in the generated one.
        {"a:b.jpg", FileInf::ftUnknown, false, "File003.jpg"},
        {"what:ever", FileInf::ftUnknown, false, "File001"},
        {"bad/name.a:b", FileInf::ftUnknown, false, "File002"},
        {"?", FileInf::ftUnknown, false, "_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(announce(c.FName, c.FType, c.FContent).getTargetFileName(), c.FTarget) << c.FName;

    // Names longer than a Linux file system takes are cut in the stem.
    const std::string cut = announce(longStem + ".jpg", FileInf::ftUnknown, false).getTargetFileName();
    // 125 characters of two bytes and ".jpg" make 254 bytes. One more character would make 256,
    // past the 255 bytes a Linux name may have, and half a character must not be left behind.
    EXPECT_EQ(cut, repeat(125) + ".jpg");
    // The number counts towards the limit too: " (1).jpg" takes 8 bytes, so 123 characters (246
    // bytes) remain, again 254 in all.
    EXPECT_EQ(announce(longStem + ".jpg", FileInf::ftUnknown, false).getTargetFileName(), repeat(123) + " (1).jpg");
    // Too long to be a valid name at all: generated.
    EXPECT_EQ(announce(std::string(300, 'n') + ".jpg", FileInf::ftUnknown, false).getTargetFileName(), "File004.jpg");
}

TEST_F(ScanResultTest, GeneratedNamesPassTheThousandAndStartAgainAfterClear)
{
    // Takes File001.jpg to File999.jpg.
    for (int i = 1; i <= 999; ++i)
        (void)announce("", FileInf::ftJFIFJPEG);
    // Three digits are the least width, not a limit.
    EXPECT_EQ(announce("", FileInf::ftJFIFJPEG).getTargetFileName(), "File1000.jpg");
    // A taken generated name is passed over.
    FResult.clear();
    (void)announce("File001.jpg", FileInf::ftUnknown, false);
    // The reported name above already holds File001.jpg, so the generator has to skip a number it
    // did not hand out itself.
    EXPECT_EQ(announce("", FileInf::ftJFIFJPEG).getTargetFileName(), "File002.jpg");
    FResult.clear();
    // clear() empties the register and restarts the numbering; with either left over, this would
    // not be File001.jpg.
    EXPECT_EQ(announce("", FileInf::ftJFIFJPEG).getTargetFileName(), "File001.jpg");
}

TEST_F(ScanResultTest, RenamingChecksTheRegisterAndTellsTheListener)
{
    Recorder listener;
    FResult.setEventHandler(&listener);
    ScanResultItem& a = announce("a.jpg", FileInf::ftUnknown, false);
    ScanResultItem& b = announce("b.jpg", FileInf::ftUnknown, false);
    // Refused although only the case differs from a's name: the register ignores case.
    EXPECT_FALSE(b.setTargetFileName("A.JPG"));
    EXPECT_TRUE(b.setTargetFileName("c.jpg"));
    EXPECT_TRUE(a.setTargetFileName("B.jpg"));  // freed by b
    // Setting the name an item already has succeeds, but is no change and sends no event.
    EXPECT_TRUE(a.setTargetFileName("B.jpg"));
    // Four calls for two announcements and four renames: the refused rename and the repeated one
    // are silent.
    EXPECT_EQ(listener.FCalls,
              (std::vector<std::string>{"added a.jpg", "added b.jpg", "renamed c.jpg", "renamed B.jpg"}));
    // The listener is a local and dies before the fixture's FResult, which must not keep a pointer
    // to it.
    FResult.setEventHandler(nullptr);
}

TEST_F(ScanResultTest, CompletedAndCanceledEventsMoveTheRecoveryState)
{
    Recorder listener;
    FResult.setEventHandler(&listener);
    ScanResultItem& photo = announce("", FileInf::ftJFIFJPEG);
    ScanResultItem& text = announce("notes.txt", FileInf::ftUnknown, false);
    // A canceled event for an unknown work file changes nothing.
    QMApp::ScanThreadEventFileRecoveryCanceled unknown("/nowhere/QM0");
    FResult.handleScanThreadEvent(unknown);

    // Content that is no image still counts as recovered; the partial flag is passed on to the
    // item.
    complete(photo, "not really a photo", true);
    EXPECT_EQ(photo.getRecoveryState(), QMApp::irsRecovered);
    EXPECT_TRUE(photo.isPartial());
    EXPECT_TRUE(photo.holdsWorkFile());
    complete(text, "plain text");
    EXPECT_FALSE(text.isPartial());
    // A file-system item without an identified type takes the type of its name.
    EXPECT_EQ(text.getFileInformation().getFileType(), text.getFileType());

    // Canceled after completed: Canceled with failed images; a second cancel changes nothing.
    QMApp::ScanThreadEventFileRecoveryCanceled canceled(photo.getKey());
    FResult.handleScanThreadEvent(canceled);
    // If the second cancel were announced, the last three calls compared below would no longer be
    // the thumbnail, preview and state lines of the first.
    FResult.handleScanThreadEvent(canceled);
    EXPECT_EQ(photo.getRecoveryState(), QMApp::irsCanceled);
    EXPECT_EQ(photo.getThumbnailState(), QMApp::iisFailed);
    EXPECT_EQ(photo.getPreviewState(), QMApp::iisFailed);
    // The photo's bytes are no image: both image states become Unsupported before Recovered.
    const std::vector<std::string> photoCalls(listener.FCalls.begin(), listener.FCalls.begin() + 5);
    // Two calls come from the announcements and three from completing the photo. The recovery
    // state comes last, so a listener told of "Recovered" already finds the final image states.
    EXPECT_EQ(photoCalls, (std::vector<std::string>{"added File001.jpg", "added notes.txt", "thumbnail Unsupported",
                                                    "preview Unsupported", "state Recovered"}));
    // Cancelling keeps the same order: both image states first, then the recovery state.
    EXPECT_EQ(std::vector<std::string>(listener.FCalls.end() - 3, listener.FCalls.end()),
              (std::vector<std::string>{"thumbnail Failed", "preview Failed", "state Canceled"}));
    EXPECT_EQ(std::count(listener.FCalls.begin(), listener.FCalls.end(), "updated"), 0);
    FResult.setEventHandler(nullptr);
}

TEST_F(ScanResultTest, ItemsDeleteUnsavedWorkFilesAndKeepSavedOnes)
{
    ScanResultItem& unsaved = announce("", FileInf::ftJFIFJPEG);
    ScanResultItem& saved = announce("", FileInf::ftJFIFJPEG);
    complete(unsaved, "a");
    complete(saved, "b");
    // Copies, because clear() destroys the items and the references with them, while the paths are
    // still needed for the checks after it.
    const std::string unsavedPath = unsaved.getKey();
    const std::string savedPath = saved.getKey();
    // The item lets go of its open file before the path is moved away beneath it.
    saved.closeWorkFile();
    const fs::path target = KxTest::workDir() / "saved-elsewhere";
    fs::rename(savedPath, target);
    // Tells the item where its file now lies. From here on the item names the target and no longer
    // owns a work file to delete.
    saved.discardWorkFile(target.string());
    EXPECT_EQ(saved.getWorkFileName(), target.string());
    // Saving does not change the kept count; only clearKeep() takes the item out of it.
    EXPECT_EQ(FResult.getKeptCount(), 2u);
    EXPECT_TRUE(saved.clearKeep());
    EXPECT_EQ(FResult.getKeptCount(), 1u);
    FResult.clear();
    // The unsaved item deletes its work file as it is destroyed, while the saved one leaves the
    // target alone.
    EXPECT_FALSE(fs::exists(unsavedPath));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(FResult.items().empty());
}

TEST_F(ScanResultTest, PreviewsOfRecoveringItemsAreNotRequestedAndRemovalLeavesTheCaches)
{
    ScanResultItem& recovering = announce("", FileInf::ftJFIFJPEG);
    const std::string key = recovering.getKey();
    (void)recovering.getPreview();
    // Asking for a preview before recovery has completed must neither change the state nor queue a
    // request, since the work file is not ready to be read.
    EXPECT_EQ(recovering.getPreviewState(), QMApp::iisIdle);
    EXPECT_FALSE(FResult.previewCache().isPending(key));

    ScanResultItem& done = announce("", FileInf::ftJFIFJPEG);
    complete(done, "x");
    // Copied before clear(), which destroys the item that holds the key.
    const std::string doneKey = done.getKey();
    FResult.clear();
    // The recovered item's images are gone from both caches; a request finds nothing.
    EXPECT_EQ(FResult.thumbnailCache().result(doneKey), Image::iprCanceled);
}

TEST(ScanResultBudgets, AreComputedIn64BitsWithTheLeastRoomKept)
{
    struct Case
    {
        // The budget is in MiB and the size in pixels, at four bytes per pixel.
        int64_t FBudget, FWidth, FHeight;
        // A budget with room for fewer than FLeast images is replaced by the room for FWanted
        // images, rounded down to whole MiB.
        uint64_t FLeast, FWanted, FExpected;
    };
    // Worked for 800 x 600: one image takes 1,920,000 bytes, so five need about 9.2 MiB and a
    // budget of 8 is too small. Eight images take 15,360,000 bytes, about 14.6 MiB, which gives
    // 14. For 1024 x 768 an image is exactly 3 MiB, so eight give 24.
    for (const Case& c : std::vector<Case>{
             {1, 120, 120, 30, 40, 2},       // too small: room for 40 (the cache keeps at least 4)
             {8, 800, 600, 5, 8, 14},        // too small: room for 8
             {64, 160, 120, 30, 40, 64},     // enough
             {-1, 160, 120, 30, 40, 2},      // not an integer: the least room, never 4 GiB
             {0, 1024, 768, 5, 8, 24},
             {1, 70000, 70000, 30, 40, 747680},  // 32 bits would wrap
         })
        EXPECT_EQ(ScanResult::effectiveBudget(c.FBudget, c.FWidth, c.FHeight, c.FLeast, c.FWanted), c.FExpected)
            << c.FBudget << " " << c.FWidth << "x" << c.FHeight;
    ScanResult result(-1, 120, 120, -1, 800, 600, "/nonexistent/Tessary");
    // The least room for 120 x 120 comes to 2, which the cache raises to its own minimum of 4; the
    // previews' 14 is above that and stays.
    EXPECT_EQ(result.thumbnailCache().getMaxSize(), 4u);
    EXPECT_EQ(result.previewCache().getMaxSize(), 14u);
}

// Converts the whole bitmap on each call, which is fine for a few pixels. Row 0 is the top row
// here, unlike in ImageBuffer.
wxColour pixelAt(const wxBitmap& bitmap, int x, int y)
{
    wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST_F(ScanResultTest, BitmapsAreTurnedUprightAndThumbnailsCentredOnTheirBox)
{
    // 100 x 60, bottom row red, everything else blue (bytes blue, green, red, 0).
    Image::ImageBuffer image;
    ASSERT_TRUE(image.create(100, 60, 32));
    for (uint32_t y = 0; y < 60; ++y) {
        // Row 0 of the buffer is the bottom row of the picture, so the red row must come out at y
        // = 59.
        uint8_t* row = image.rowPointer(y);
        for (uint32_t x = 0; x < 100; ++x) {
            row[x * 4 + 0] = y == 0 ? 0 : 255;
            row[x * 4 + 1] = 0;
            row[x * 4 + 2] = y == 0 ? 255 : 0;
            row[x * 4 + 3] = 0;
        }
    }
    ScanResultItem& item = announce("", FileInf::ftJFIFJPEG);
    const wxBitmap plain = item.createBitmap(image, true);
    ASSERT_EQ(plain.GetWidth(), 100);
    EXPECT_EQ(pixelAt(plain, 5, 59), wxColour(255, 0, 0));  // the bottom row is drawn last
    EXPECT_EQ(pixelAt(plain, 5, 0), wxColour(0, 0, 255));

    FResult.setForceThumbSize(true);
    const wxBitmap boxed = item.createBitmap(image, true);
    ASSERT_EQ(boxed.GetWidth(), 120);
    ASSERT_EQ(boxed.GetHeight(), 120);
    // The box leaves (120 - 100) / 2 = 10 columns on the left and (120 - 60) / 2 = 30 rows above,
    // so the picture covers x 10 to 109 and y 30 to 89. The two pixels checked are its opposite
    // corners.
    EXPECT_EQ(pixelAt(boxed, 10, 30), wxColour(0, 0, 255));
    EXPECT_EQ(pixelAt(boxed, 109, 89), wxColour(255, 0, 0));
    EXPECT_EQ(item.createBitmap(image, false).GetWidth(), 100);  // previews keep their size

    FResult.setPlaceholder(ScanResult::phThumbnailIdle, 0, plain);
    // Placeholders are fitted to the box as well: the 100 x 60 bitmap comes back 120 wide.
    EXPECT_EQ(FResult.getPlaceholder(ScanResult::phThumbnailIdle, 0).GetWidth(), 120);
    // IsSameAs() compares the shared data, not the pixels: an idle item hands out the placeholder
    // itself.
    EXPECT_TRUE(item.getThumbnail().IsSameAs(FResult.getPlaceholder(ScanResult::phThumbnailIdle, 0)));
}

}  // namespace
