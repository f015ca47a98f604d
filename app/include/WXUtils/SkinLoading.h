#pragma once
// Every graphic, animation and font of the user interface is OEM data: these functions turn
// OEM groups and values into wx objects and put them on controls. They keep no state, run on
// the GUI thread and never show anything: a graphic that does not decode gives a null object
// (and a false or an uncounted result), which the caller tests. A missing required font key
// raises OEM::OEMError through the OEM lookup.

#include <wx/animate.h>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include <map>
#include <string>

class wxAnimationCtrl;
class wxAnyButton;
class wxImageList;
class wxStaticBitmap;

namespace OEM
{
class Group;
class Value;
}  // namespace OEM

namespace WXUtils
{

/// The font of a font group ("Name", "Size" in points at 96 dpi, optional "SizeWin" in its
/// place, "Bold", "Italics", "Underline"), scaled for the screen's resolution.
[[nodiscard]] wxFont loadFont(const OEM::Group& group);
/// The same for a screen of the given resolution in dots per inch: when either is not 96 the
/// size is divided by (vertical / 96) and truncated (10 points at 120 dpi give 8).
[[nodiscard]] wxFont loadFontAt(const OEM::Group& group, const wxSize& screenPPI);
/// The point size loadFontAt uses.
[[nodiscard]] int scaledPointSize(int size, const wxSize& screenPPI);

/// The image of a blob value (any format wx has a handler for); null when the value is no
/// blob, is empty or does not decode.
[[nodiscard]] wxBitmap loadBitmap(const OEM::Value& value);
[[nodiscard]] wxAnimation loadAnimationValue(const OEM::Value& value);
bool setAnimation(wxAnimationCtrl* control, const OEM::Value& value);
/// "Animation" and "Idle" of the group; answers how many were applied.
int loadAnimation(wxAnimationCtrl* control, const OEM::Group& group);
bool setButtonBitmap(wxAnyButton* button, const OEM::Value& value);
/// "Default", "Disabled", "Hover", "Selected", "Focus": answers how many states got an image
/// of their own (the hover, pressed and focused states fall back to "Default", uncounted).
int loadButtonImages(wxAnyButton* button, const OEM::Group& group);
bool setStaticBitmap(wxStaticBitmap* control, const OEM::Value& value);
/// "Image" of the group.
bool loadStaticImage(wxStaticBitmap* control, const OEM::Group& group);
/// Adds the image of each named value to the list and stores its index (-1 for one that
/// failed); true when all were added.
bool loadImageList(std::map<std::string, int>& indexes, wxImageList& list, const OEM::Group& group);

}  // namespace WXUtils
