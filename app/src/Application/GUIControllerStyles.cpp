// OEM styles applied to windows, and window placements, sash positions and column widths kept
// in the user values under "Windows/" + the window's name.

#include "Application/GUIController.h"

#include "Configuration/Group.h"
#include "OEM/OEMData.h"
#include "WXUtils/CirclePanel.h"
#include "WXUtils/SkinLoading.h"
#include "WXUtils/StateIndicator.h"

#include <wx/anybutton.h>
#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/splitter.h>
#include <wx/toplevel.h>

#include <cstdio>

namespace Application
{
namespace
{
/// An integer value of the group, -1 for another kind.
int32_t intOf(const OEM::Group& group, const std::string& name)
{
    const OEM::TypedValue& value = group.value(name).getValue();
    return value.kind() == OEM::vkInt32 ? value.asInt32() : -1;
}

/// A colour of the group: 0x00BBGGRR, opaque; another kind reads as -1, which is white.
wxColour colourOf(const OEM::Group& group, const std::string& name)
{
    // Red sits in the lowest byte: 0x000080FF gives red 255, green 128 and blue 0, an orange.
    const auto bits = static_cast<uint32_t>(intOf(group, name));
    return wxColour(static_cast<unsigned char>(bits & 0xFF), static_cast<unsigned char>((bits >> 8) & 0xFF),
                    static_cast<unsigned char>((bits >> 16) & 0xFF), wxALPHA_OPAQUE);
}

// Null when there is no controller or no configuration yet; the save methods then store nothing.
Configuration::Group* windowGroup(const std::string& name)
{
    Controller* controller = Controller::instance();
    Configuration::Group* configuration = controller ? controller->getConfiguration() : nullptr;
    return configuration ? configuration->group("Windows/" + name) : nullptr;
}

std::string columnName(int index)
{
    char name[32];
    // At least two digits: 3 gives "Column03" and 12 gives "Column12". Saving and restoring share
    // this name, so another format would orphan the widths users have stored.
    std::snprintf(name, sizeof name, "Column%02i", index);
    return name;
}
}  // namespace

const OEM::Group& GUIController::getStyleGroup() { return oem().group("UI/Styles"); }

wxColour GUIController::getBackgroundColor(const std::string& styleName)
{
    return colourOf(getStyleGroup().group(styleName), "BackgroundColor");
}

wxColour GUIController::getTextColor(const std::string& styleName)
{
    return colourOf(getStyleGroup().group(styleName), "TextColor");
}

wxColour GUIController::getBorderColor(const std::string& styleName)
{
    return colourOf(getStyleGroup().group(styleName), "BorderColor");
}

// The style's own font supplies size and weight; a forced name changes just the face.
wxFont GUIController::getFont(const std::string& styleName)
{
    wxFont font = WXUtils::loadFont(getStyleGroup().group(styleName).group("Font"));
    applyForcedFontName(font);
    return font;
}

// Replaces the face by the first forced one the system accepts. Translated names come before those
// of the styles group, and within each source the Windows name comes before the general one. With
// candidates "", a face that is not installed and one that is, the first is passed over, the
// second refused and the third taken. If none fits, the font stays as it was.
void GUIController::applyForcedFontName(wxFont& font)
{
    std::vector<std::string> candidates;
    for (const char* id : {"ForcedFontNameWindows", "ForcedFontName"})
        if (hasString(id))
            candidates.push_back(translateUTF8(id, noVariables()));
    const OEM::Group& styles = getStyleGroup();
    for (const char* name : {"ForcedFontNameWindows", "ForcedFontName"})
        if (styles.hasValue(name))
            candidates.push_back(styles.value(name).getValue().asString());
    for (const std::string& face : candidates) {
        if (face.empty())
            continue;
        // Tried on a copy, so a refused face leaves the caller's font untouched.
        wxFont changed(font);
        // SetFaceName fails for a face the system does not have.
        if (changed.SetFaceName(wxString::FromUTF8(face)) && changed.IsOk()) {
            font = changed;
            return;
        }
    }
}

// Applies what every window has first, then what single control types need, found by dynamic_cast.
// Most settings are optional and leave the window's present look when the style lacks them. The
// order matters for grids, which take over the font and background settled in the first part.
void GUIController::applyStyle(wxWindow* window, const std::string& styleName)
{
    const OEM::Group& style = getStyleGroup().group(styleName);
    // Without a Font group the window keeps its own font, but a forced face still applies to it.
    wxFont font = window->GetFont();
    if (style.hasGroup("Font"))
        font = WXUtils::loadFont(style.group("Font"));
    applyForcedFontName(font);
    window->SetFont(font);
    if (style.hasValue("BackgroundColor"))
        window->SetBackgroundColour(colourOf(style, "BackgroundColor"));
    if (style.hasValue("TextColor"))
        window->SetForegroundColour(colourOf(style, "TextColor"));
    if (style.hasValue("FixedHeight") || style.hasValue("FixedWidth")) {
        const int width = style.hasValue("FixedWidth") ? intOf(style, "FixedWidth") : -1;
        const int height = style.hasValue("FixedHeight") ? intOf(style, "FixedHeight") : -1;
        // A missing dimension is -1, which keeps the present size here and means no limit in the
        // two calls below. FixedHeight 40 alone gives a window 40 high whose width a sizer may
        // still change.
        window->SetSize(wxDefaultCoord, wxDefaultCoord, width, height, wxSIZE_USE_EXISTING);
        window->SetMinSize(wxSize(width, height));
        window->SetMaxSize(wxSize(width, height));
    }
    if (auto* button = dynamic_cast<wxAnyButton*>(window); button && button->GetBitmap().IsOk()) {
        button->SetBitmapPosition(wxTOP);
        // With wxBU_NOTEXT set the button would show the bitmap alone; clearing it brings the
        // label back, below the picture.
        button->SetWindowStyleFlag(button->GetWindowStyleFlag() & ~wxBU_NOTEXT);
        if (style.hasValue("BitmapMargin"))
            button->SetBitmapMargins(0, intOf(style, "BitmapMargin"));
    }
    // These four are read without asking whether they exist, so a style meant for a circle panel
    // has to define them all.
    if (auto* panel = dynamic_cast<WXUtils::CirclePanel*>(window)) {
        panel->setRingColor(colourOf(style, "RingColor"));
        panel->setCircleColor(colourOf(style, "CircleColor"));
        panel->setBorderThickness(intOf(style, "BorderThickness"));
        panel->setRingThickness(intOf(style, "RingThickness"));
    }
    // Both images are read unconditionally too: an indicator's style needs the pair.
    if (auto* indicator = dynamic_cast<WXUtils::StateIndicator*>(window)) {
        indicator->setOnImage(WXUtils::loadBitmap(style.value("OnImage")));
        indicator->setOffImage(WXUtils::loadBitmap(style.value("OffImage")));
    }
    // A grid draws its cells and labels with attributes of its own, so the window's font and
    // colours set above do not reach them.
    if (auto* grid = dynamic_cast<wxGrid*>(window)) {
        if (style.hasGroup("HeaderFont"))
            grid->SetLabelFont(WXUtils::loadFont(style.group("HeaderFont")));
        if (style.hasValue("HeaderTextColor"))
            grid->SetLabelTextColour(colourOf(style, "HeaderTextColor"));
        if (style.hasValue("HeaderBackgroundColor"))
            grid->SetLabelBackgroundColour(colourOf(style, "HeaderBackgroundColor"));
        if (style.hasValue("GridLineColor"))
            grid->SetGridLineColour(colourOf(style, "GridLineColor"));
        if (style.hasValue("TextColor"))
            grid->SetDefaultCellTextColour(colourOf(style, "TextColor"));
        grid->SetDefaultCellFont(font);
        // Read back from the window, so cells match it whether the style set a background or not.
        grid->SetDefaultCellBackgroundColour(window->GetBackgroundColour());
        // The true also resizes the rows that exist already, not just those added later.
        if (style.hasValue("CellHeight"))
            grid->SetDefaultRowSize(intOf(style, "CellHeight"), true);
        if (style.hasValue("HeaderHeight"))
            grid->SetColLabelSize(intOf(style, "HeaderHeight"));
    }
    window->Refresh();
}

void GUIController::saveWindowPlacement(wxTopLevelWindow* window, const std::string& name)
{
    // Only a normal (restored) window shows its normal rectangle; a maximised or minimised
    // one keeps the placement stored before.
    if (!window || window->IsMaximized() || window->IsIconized())
        return;
    Configuration::Group* group = windowGroup(name);
    if (!group)
        return;
    // Position and size are those of the whole window with its frame, the same measure that Move
    // and SetSize take when the placement is restored.
    const wxRect rect = window->GetRect();
    group->value("X")->setInt(rect.x);
    group->value("Y")->setInt(rect.y);
    group->value("W")->setInt(rect.width);
    group->value("H")->setInt(rect.height);
}

// Restores a placement only when all four numbers are stored: with, say, H missing, the window
// keeps its default place and size.
void GUIController::restoreWindowPlacement(wxTopLevelWindow* window, const std::string& name)
{
    Controller* controller = Controller::instance();
    if (!window || !controller)
        return;
    const std::string prefix = "Windows/" + name + "/";
    for (const char* value : {"X", "Y", "W", "H"})
        if (!controller->hasConfigInt(prefix + value))
            return;
    const int x = controller->getConfigInt(prefix + "X", 0);
    const int y = controller->getConfigInt(prefix + "Y", 0);
    window->Move(x, y);
    // A window without a resize border gets its position back but keeps the size its layout gave
    // it.
    if (window->HasFlag(wxRESIZE_BORDER))
        window->SetSize(controller->getConfigInt(prefix + "W", 0), controller->getConfigInt(prefix + "H", 0));
}

void GUIController::saveSashPosition(wxSplitterWindow* splitter, const std::string& name)
{
    // A null splitter and a missing configuration end alike: nothing is stored.
    if (Configuration::Group* group = splitter ? windowGroup(name) : nullptr)
        group->value("SashPosition")->setInt(splitter->GetSashPosition());
}

void GUIController::restoreSashPosition(wxSplitterWindow* splitter, const std::string& name)
{
    Controller* controller = Controller::instance();
    if (!splitter || !controller)
        return;
    // The present position serves as the default, so a splitter with nothing stored stays where it
    // is. The true redraws it at once.
    splitter->SetSashPosition(
        controller->getConfigInt("Windows/" + name + "/SashPosition", splitter->GetSashPosition()), true);
}

void GUIController::saveColumnWidths(wxListCtrl* list, const std::string& name)
{
    Configuration::Group* group = list ? windowGroup(name) : nullptr;
    if (!group)
        return;
    // Widths are stored by column index, not by title: a column inserted in front would take over
    // the width of its predecessor.
    for (int column = 0; column < list->GetColumnCount(); ++column)
        group->value(columnName(column))->setInt(list->GetColumnWidth(column));
}

void GUIController::restoreColumnWidths(wxListCtrl* list, const std::string& name)
{
    Controller* controller = Controller::instance();
    if (!list || !controller)
        return;
    // A column that was never stored gets its own present width back, so a list that has gained
    // columns keeps their defaults.
    for (int column = 0; column < list->GetColumnCount(); ++column)
        list->SetColumnWidth(column, controller->getConfigInt("Windows/" + name + "/" + columnName(column),
                                                              list->GetColumnWidth(column)));
}

}  // namespace Application
