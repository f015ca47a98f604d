/*
 * Holds what pages made of image buttons plus one text button have in common. A derived page calls
 * createPage once with its button descriptions; after that updateGraphics loads images and styles
 * and updateTexts sets the labels, both walking FEntries. Clicks end in chooseOperation or
 * requestPage, which leave the mode in the controller and the wanted page in the wizard.
 */
#include "UI/PageSelectButtons.h"

#include "Application/KXController.h"
#include "OEM/Group.h"
#include "UI/WindowSetup.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/sizer.h>

namespace
{
constexpr const char* kGraphicsGroup = "UI/Graphics/PageSelectAction/";
}  // namespace

// Dereferences the instance unchecked, so pages may only be used while the controller exists.
KXController& PageSelectButtons::controller() { return *KXController::instance(); }

void PageSelectButtons::chooseOperation(int mode)
{
    // The mode is stored before the page is requested, because the device page reads it while
    // creating its controls.
    controller().setMode(mode);
    requestPage(WindowSetup::kPageDevice);
}

// Only notes the wanted page in the wizard; nothing is switched here, and without a wizard the
// request is dropped.
void PageSelectButtons::requestPage(int page)
{
    if (WindowSetup* wizard = controller().getSetupWindow())
        wizard->FRequestedPage = page;
}

void PageSelectButtons::createPage(wxWindow* parent, wxWindowID id, const wxSize& size, int rows, int columns,
                                   std::vector<ImageButton> imageButtons, TextButton textButton)
{
    // Second step of wxWidgets' two-step creation: the window must exist before children can be
    // given to it.
    Create(parent, id, wxDefaultPosition, size, wxTAB_TRAVERSAL, "panel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    FGridSizer = new wxFlexGridSizer(rows, columns, 0, 0);
    sizer->Add(FGridSizer, 0, wxEXPAND, 0);
    for (ImageButton& spec : imageButtons) {
        Entry entry;
        // Borderless: on GTK a bordered button would frame the skin image in the theme's
        // button, so the image would not be the whole button at its size.
        entry.FButton = new wxBitmapButton(this, spec.FId, wxNullBitmap, wxDefaultPosition, spec.FSize, wxBORDER_NONE,
                                           wxDefaultValidator, "button");
        entry.FButton->SetMinSize(spec.FSize);
        entry.FPush = std::make_unique<WXUtils::WXPushButtonController>();
        // Moves the description away, so the id and size had to be read from spec above this line.
        entry.FSpec = std::move(spec);
        FGridSizer->Add(entry.FButton, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        FEntries.push_back(std::move(entry));
    }
    FTextSpec = std::move(textButton);
    FTextButton = new wxButton(this, FTextSpec.FId, FTextSpec.FInitialLabel, wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    sizer->Add(FTextButton, 0, wxEXPAND | wxALL, 5);
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

void PageSelectButtons::updateGraphics()
{
    KXController& kx = controller();
    for (Entry& entry : FEntries)
        kx.applyStyle(entry.FButton, "ButtonActionPage");
    if (!FTextSpec.FStyle.empty())
        kx.applyStyle(FTextButton, FTextSpec.FStyle);
    // The graphics group is the fixed path plus the button's own name, for example
    // "UI/Graphics/PageSelectAction/ButtonWipeMedia".
    for (Entry& entry : FEntries)
        entry.FPush->initFromOEM(kx.oem().group(kGraphicsGroup + entry.FSpec.FGroup));
    for (Entry& entry : FEntries)
        entry.FPush->setButton(entry.FButton);
}

void PageSelectButtons::updateTexts()
{
    KXController& kx = controller();
    const Translation::VariableSet& none = Application::Controller::noVariables();
    // The image buttons get their text through their push controllers, the plain button directly.
    for (Entry& entry : FEntries)
        entry.FPush->setLabel(kx.translate(entry.FSpec.FLabelKey, none));
    FTextButton->SetLabel(kx.translate(FTextSpec.FLabelKey, none));
}

// Searches the image buttons only: the id of the text button gives null, like an unknown one.
wxBitmapButton* PageSelectButtons::imageButton(wxWindowID id) const
{
    for (const Entry& entry : FEntries)
        if (entry.FSpec.FId == id)
            return entry.FButton;
    return nullptr;
}

// The entry keeps ownership of the returned controller, so callers must not delete it.
WXUtils::WXPushButtonController* PageSelectButtons::pushController(wxWindowID id) const
{
    for (const Entry& entry : FEntries)
        if (entry.FSpec.FId == id)
            return entry.FPush.get();
    return nullptr;
}
