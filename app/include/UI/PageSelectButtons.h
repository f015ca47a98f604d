#pragma once
// The common body of the wizard's menu pages (mode, content type, action): a grid of large
// image buttons, each skinned by its own push-button controller from an OEM group under
// "UI/Graphics/PageSelectAction/" with a translated label drawn in, and one text button below.
// The pages differ only in their buttons and what the buttons do.

#include "UI/WizardPage.h"
#include "WXUtils/WXPushButtonController.h"

#include <memory>
#include <string>
#include <vector>

class wxBitmapButton;
class wxButton;
class wxFlexGridSizer;

class PageSelectButtons : public WizardPage
{
public:
    /// One image button: its window id, OEM group (below "UI/Graphics/PageSelectAction/"),
    /// label key and size.
    struct ImageButton
    {
        wxWindowID FId;
        std::string FGroup;
        std::string FLabelKey;
        wxSize FSize;
    };
    /// The text button below the grid.
    struct TextButton
    {
        wxWindowID FId;
        std::string FInitialLabel;
        std::string FLabelKey;
        std::string FStyle;  ///< empty: no style
    };

    void updateGraphics() override;
    void updateTexts() override;

    /// The image button of that id, or null.
    [[nodiscard]] wxBitmapButton* imageButton(wxWindowID id) const;
    [[nodiscard]] WXUtils::WXPushButtonController* pushController(wxWindowID id) const;
    [[nodiscard]] wxButton* textButton() const { return FTextButton; }

protected:
    /// Creates the panel (id, size) and its controls: the grid of image buttons in the order
    /// given, row by row, then the text button.
    void createPage(wxWindow* parent, wxWindowID id, const wxSize& size, int rows, int columns,
                    std::vector<ImageButton> imageButtons, TextButton textButton);
    /// The controller of the running program.
    [[nodiscard]] static class KXController& controller();
    /// Sets the mode and turns to the device page.
    static void chooseOperation(int mode);
    /// Turns to the page.
    static void requestPage(int page);

private:
    struct Entry
    {
        ImageButton FSpec;
        wxBitmapButton* FButton = nullptr;
        std::unique_ptr<WXUtils::WXPushButtonController> FPush;
    };
    std::vector<Entry> FEntries;
    TextButton FTextSpec;
    wxButton* FTextButton = nullptr;
    wxFlexGridSizer* FGridSizer = nullptr;
};
