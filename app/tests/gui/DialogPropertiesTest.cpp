// The properties dialog on a real window: rows in a two-column grid, the title and header
// naming the file, the size it keeps or grows to, values from a disk shown as they stand ("&"
// included) and never wider than the screen. And the properties of real files: a JPEG made by
// ImageMagick with EXIF tags written by exiftool (Make "Smith & Sons", a 5,000-character
// description) and an MP4 made by ffmpeg, identified as a scan identifies a found file, whose
// rows as the controller words them equal exiftool's values.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FileTypes.h"
#include "Platform/Locale.h"
#include "QMApp/QMBaseController.h"
#include "UI/DialogProperties.h"
#include "WXUtils/TextFitting.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>
#include <ctime>
#include <map>

using KxAppTest::FreshHome;
using KxGuiTest::Scenario;
using KxGuiTest::TestController;

namespace
{
/// The static texts of the grid, row by row: (label, value).
std::vector<std::pair<wxStaticText*, wxStaticText*>> cellsOf(DialogProperties& dialog)
{
    std::vector<std::pair<wxStaticText*, wxStaticText*>> cells;
    const size_t count = dialog.FPropertySizer->GetItemCount();
    for (size_t i = 0; i + 1 < count; i += 2)
        cells.emplace_back(dynamic_cast<wxStaticText*>(dialog.FPropertySizer->GetItem(i)->GetWindow()),
                           dynamic_cast<wxStaticText*>(dialog.FPropertySizer->GetItem(i + 1)->GetWindow()));
    return cells;
}

/// Shows the rows for the file over a frame; the check sees the dialog open, then Close ends it.
void runProperties(const std::string& fileName, const DialogProperties::Rows& rows,
                   const std::function<void(DialogProperties&)>& check, bool byEscape = false)
{
    KxGuiTest::ScopedFrame frame;
    frame.FFrame->Show();
    DialogProperties dialog(frame.FFrame, wxID_ANY, "DialogProperties", wxDefaultPosition, wxSize(400, 200));
    bool closed = false;
    Scenario("properties")
        .modal("show", [&] {
            dialog.showRows(fileName, rows);
            closed = true;
        })
        .waitFor("open", [] { return KxGuiTest::findDialog("DialogProperties") != nullptr; })
        .step("check", [&] { check(dialog); })
        .modal("close", [&] {
            if (byEscape)
                KxDialogTest::typeKey(&dialog, WXK_ESCAPE);
            else
                KxDialogTest::click(dialog.FButtonClose);
        })
        .waitFor("closed", [&] { return closed; })
        .run();
    EXPECT_EQ(dialog.GetReturnCode(), 4);
}
namespace fs = std::filesystem;

/// The media of tests/fixtures/properties-media.sh, made once per checkout.
const KxTest::GeneratedFixture& media()
{
    return KxTest::generatedFixture(
        {KxTest::sourceDir() / "app/tests/fixtures/properties-media.sh", {}, {"exiftool", "convert", "ffmpeg"}});
}

/// exiftool's value of a tag, as a number where it has one (-n).
std::string exif(const fs::path& file, const std::string& tag)
{
    const KxTest::CommandResult run =
        KxTest::runCommand("exiftool -n -s3 -" + tag + " " + KxTest::shellQuote(file.string()));
    std::string value = run.FOutput;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

std::map<std::wstring, std::wstring> rowsOf(QMApp::QMBaseController& controller, const fs::path& file,
                                            std::unique_ptr<FileInf::FileInformation>& information)
{
    const std::vector<uint8_t> bytes = KxAppTest::readBytes(file);
    information = FileInf::getFileInformation(bytes.data(), bytes.size());
    DialogProperties::Rows rows;
    controller.getItemProperties(*information, rows);
    return {rows.begin(), rows.end()};
}

std::wstring wide(const std::string& text) { return wxString::FromUTF8(text).ToStdWstring(); }
}  // namespace

TEST(DialogProperties, RowsStandInTwoColumnsUnderTheFileName)
{
    FreshHome home("properties-rows");
    TestController controller;
    DialogProperties::Rows rows;
    for (int i = 0; i < 10; ++i)
        rows.emplace_back(L"Label " + std::to_wstring(i), L"Value " + std::to_wstring(i * 1000));
    runProperties("IMG_0001.JPG", rows, [&](DialogProperties& dialog) {
        EXPECT_EQ(dialog.GetId(), 10700);
        EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
        EXPECT_EQ(dialog.GetTitle(), "Properties of IMG_0001.JPG");
        EXPECT_EQ(dialog.FLabelHeader->GetLabelText(), "IMG_0001.JPG");
        EXPECT_EQ(dialog.FButtonClose->GetLabel(), "Close");
        // Narrower contents keep the width asked for; ten rows need more height than 200.
        EXPECT_EQ(dialog.GetSize().x, 400);
        EXPECT_GT(dialog.GetSize().y, 200);
        const auto cells = cellsOf(dialog);
        ASSERT_EQ(cells.size(), 10u);
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].first->GetLabelText(), "Label " + std::to_string(i));
            EXPECT_EQ(cells[i].second->GetLabelText(), "Value " + std::to_string(i * 1000));
            EXPECT_LT(cells[i].first->GetPosition().x, cells[i].second->GetPosition().x);
            EXPECT_EQ(cells[i].second->GetPosition().x, cells[0].second->GetPosition().x);
            if (i > 0) {
                EXPECT_GT(cells[i].first->GetPosition().y, cells[i - 1].first->GetPosition().y);
            }
        }
    });
    // Escape closes it as Close does.
    runProperties("IMG_0001.JPG", rows, [](DialogProperties&) {}, true);
}

TEST(DialogProperties, TextsFromADiskShowAsTheyStandAndStayOnTheScreen)
{
    FreshHome home("properties-disk-texts");
    TestController controller;
    const wxRect workArea = WXUtils::displayWorkArea(nullptr);
    const std::wstring description(5000, L'd');
    std::wstring manyLines;
    for (int i = 0; i < 4096; ++i)
        manyLines += L"line " + std::to_wstring(i) + L"\n";  // 64 KiB and more
    const DialogProperties::Rows rows = {
        {L"Camera", L"Smith & Sons"}, {L"Description", description}, {L"Comment", manyLines}};
    runProperties("Smith & Sons.jpg", rows, [&](DialogProperties& dialog) {
        EXPECT_EQ(dialog.FLabelHeader->GetLabelText(), "Smith & Sons.jpg");
        EXPECT_EQ(dialog.GetTitle(), "Properties of Smith & Sons.jpg");
        const auto cells = cellsOf(dialog);
        ASSERT_EQ(cells.size(), 3u);
        EXPECT_EQ(cells[0].second->GetLabelText(), "Smith & Sons");
        for (size_t row : {1u, 2u}) {
            // Cut in the middle on one line, the whole text in its tooltip.
            const wxString shown = cells[row].second->GetLabelText();
            EXPECT_TRUE(shown.Contains("...")) << row;
            EXPECT_FALSE(shown.Contains("\n")) << row;
            EXPECT_EQ(cells[row].second->GetToolTipText(), wxString(rows[row].second)) << row;
            EXPECT_LE(cells[row].second->GetSize().x, workArea.width);
        }
        EXPECT_TRUE(cells[2].second->GetLabelText().StartsWith("line 0 line 1"));
        EXPECT_GT(dialog.GetSize().x, 400);  // a long value widens the dialog...
        EXPECT_LE(dialog.GetSize().x, workArea.width);  // ...up to the screen
        EXPECT_LE(dialog.GetSize().y, workArea.height);
    });
}

TEST(DialogProperties, WithoutRowsTheHeaderAndCloseOnly)
{
    FreshHome home("properties-empty");
    TestController controller;
    runProperties("File001.bin", {}, [](DialogProperties& dialog) {
        EXPECT_TRUE(cellsOf(dialog).empty());
        EXPECT_EQ(dialog.GetSize(), wxSize(400, 200));
    });
}

TEST(DialogProperties, RowsOfARealPhotoAndMovieAreExiftoolsValues)
{
    KX_REQUIRE_FIXTURE(media());
    FreshHome home("properties-media");
    KxGuiTest::TestControllerOf<QMApp::QMBaseController> controller;
    const fs::path photo = media().FFolder / "photo.jpg";
    const fs::path movie = media().FFolder / "movie.mp4";

    std::unique_ptr<FileInf::FileInformation> photoInfo;
    const auto photoRows = rowsOf(controller, photo, photoInfo);
    EXPECT_EQ(photoRows.at(L"Camera make"), wide(exif(photo, "Make")));
    EXPECT_EQ(photoRows.at(L"Camera model"), wide(exif(photo, "Model")));
    EXPECT_EQ(photoRows.at(L"Aperture"), L"f/" + wide(exif(photo, "FNumber")));
    EXPECT_EQ(photoRows.at(L"ISO speed"), L"ISO " + wide(exif(photo, "ISO")));
    EXPECT_EQ(photoRows.at(L"Exposure time"), L"1/125 s");  // exiftool -n: 0.008
    EXPECT_DOUBLE_EQ(1.0 / 125, std::stod(exif(photo, "ExposureTime")));
    // The date in the user's format, exiftool's "2023:11:14 22:13:20" read as the Exif form.
    const std::string taken = exif(photo, "DateTimeOriginal");
    Utils::DateTimeFields fields;
    ASSERT_EQ(std::sscanf(taken.c_str(), "%d:%d:%d %d:%d:%d", &fields.year, &fields.month, &fields.day, &fields.hour,
                          &fields.minute, &fields.second),
              6)
        << taken;
    fields.month -= 1;
    std::tm day{};
    day.tm_mday = fields.day;
    day.tm_mon = fields.month;
    day.tm_year = fields.year - 1900;
    day.tm_hour = 12;
    (void)timegm(&day);
    fields.weekday = day.tm_wday;
    // The year whole: the C locale's "11/14/2023", never "11/14/23".
    EXPECT_EQ(photoRows.at(L"Taken"), wide(Platform::formatLocalized(fields, Platform::lfDateFullYear) + " " +
                                           Platform::formatLocalized(fields, Platform::lfTime)));
    EXPECT_NE(photoRows.at(L"Taken").find(wide(std::to_string(fields.year))), std::wstring::npos);
    // The type in words, as the catalogue describes it.
    EXPECT_EQ(photoRows.at(L"File type"), wide(FileInf::getFileTypeDescription(photoInfo->getFileType())));
    EXPECT_EQ(photoRows.at(L"File type").find(wide(FileInf::getFileTypeName(photoInfo->getFileType()))),
              std::wstring::npos);
    EXPECT_EQ(photoRows.at(L"Image size"),
              wide(exif(photo, "ImageWidth") + " x " + exif(photo, "ImageHeight") + " pixels"));

    std::unique_ptr<FileInf::FileInformation> movieInfo;
    const auto movieRows = rowsOf(controller, movie, movieInfo);
    EXPECT_EQ(movieRows.at(L"Image size"),
              wide(exif(movie, "ImageWidth") + " x " + exif(movie, "ImageHeight") + " pixels"));
    // "1.0 s" for exiftool's 1: the same number of seconds.
    const std::wstring duration = movieRows.at(L"Duration");
    ASSERT_TRUE(duration.ends_with(L" s")) << duration;
    EXPECT_DOUBLE_EQ(std::stod(duration), std::stod(exif(movie, "Duration")));

    // The photo in the dialog: "Smith & Sons" with its "&", the long description within the
    // screen.
    KxGuiTest::ScopedFrame frame;
    frame.FFrame->Show();
    DialogProperties dialog(frame.FFrame);
    bool closed = false;
    Scenario("photo")
        .modal("show", [&] {
            dialog.showFile("Smith & Sons 0001.jpg", *photoInfo);
            closed = true;
        })
        .waitFor("open", [] { return KxGuiTest::findDialog("DialogProperties") != nullptr; })
        .step("check", [&] {
            bool found = false;
            for (const auto& [label, value] : cellsOf(dialog))
                found |= value->GetLabelText() == "Smith & Sons";
            EXPECT_TRUE(found);
            EXPECT_LE(dialog.GetSize().x, WXUtils::displayWorkArea(&dialog).width);
        })
        .step("close", [&] { KxDialogTest::click(dialog.FButtonClose); })
        .waitFor("closed", [&] { return closed; })
        .run();
}
