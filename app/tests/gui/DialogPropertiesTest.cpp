// The properties dialog on a real window: rows in a two-column grid, the title and header
// naming the file, the size it keeps or grows to, values from a disk shown as they stand ("&"
// included) and never wider than the screen.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "UI/DialogProperties.h"
#include "WXUtils/TextFitting.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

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
                   const std::function<void(DialogProperties&)>& check)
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
        .step("close", [&] { KxDialogTest::click(dialog.FButtonClose); })
        .waitFor("closed", [&] { return closed; })
        .run();
    EXPECT_EQ(dialog.GetReturnCode(), 4);
}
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
