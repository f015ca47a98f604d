#include "WXUtils/SkinLoading.h"

#include "OEM/Group.h"
#include "OEM/Value.h"

#include <wx/animate.h>
#include <wx/anybutton.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>

namespace WXUtils
{
namespace
{
bool boolOf(const OEM::Group& group, const std::string& name)
{
    const OEM::TypedValue& value = group.value(name).getValue();
    return value.kind() == OEM::vkBool && value.asBool();
}

int intOf(const OEM::Group& group, const std::string& name)
{
    const OEM::TypedValue& value = group.value(name).getValue();
    return value.kind() == OEM::vkInt32 ? value.asInt32() : -1;
}

/// The blob's bytes, or false for another kind or an empty blob.
bool blobOf(const OEM::Value& value, const uint8_t*& data, uint32_t& size)
{
    const OEM::TypedValue& typed = value.getValue();
    data = typed.blobData();
    size = typed.blobSize();
    return typed.kind() == OEM::vkBlob && data != nullptr && size > 0;
}

/// A value of the group that is there, or null.
const OEM::Value* optionalValue(const OEM::Group& group, const std::string& name)
{
    return group.hasValue(name) ? &group.value(name) : nullptr;
}
}  // namespace

int scaledPointSize(int size, const wxSize& screenPPI)
{
    if (screenPPI.x == 96 && screenPPI.y == 96)
        return size;
    return static_cast<int>(static_cast<float>(size) / (static_cast<float>(screenPPI.y) / 96.0f));
}

wxFont loadFontAt(const OEM::Group& group, const wxSize& screenPPI)
{
    const wxString face = wxString::FromUTF8(group.value("Name").getValue().asString());
    int size = intOf(group, "Size");
    if (group.hasValue("SizeWin"))
        size = intOf(group, "SizeWin");
    const bool bold = boolOf(group, "Bold");
    const bool italic = boolOf(group, "Italics");
    const bool underline = boolOf(group, "Underline");
    return wxFont(scaledPointSize(size, screenPPI), wxFONTFAMILY_DEFAULT, italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL,
                  bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, underline, face, wxFONTENCODING_DEFAULT);
}

wxFont loadFont(const OEM::Group& group)
{
    return loadFontAt(group, wxScreenDC().GetPPI());
}

wxBitmap loadBitmap(const OEM::Value& value)
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!blobOf(value, data, size))
        return wxNullBitmap;
    wxMemoryInputStream stream(data, size);
    wxImage image;
    // Decoders complain through wx's log; the routing hook turns that into log lines.
    if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk())
        return wxNullBitmap;
    return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0);
}

wxAnimation loadAnimationValue(const OEM::Value& value)
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    wxAnimation animation;
    if (!blobOf(value, data, size))
        return animation;
    wxMemoryInputStream stream(data, size);
    if (!animation.Load(stream, wxANIMATION_TYPE_ANY))
        return wxAnimation();
    return animation;
}

bool setAnimation(wxAnimationCtrl* control, const OEM::Value& value)
{
    const wxAnimation animation = loadAnimationValue(value);
    if (!animation.IsOk())
        return false;
    control->SetAnimation(animation);
    return true;
}

int loadAnimation(wxAnimationCtrl* control, const OEM::Group& group)
{
    int applied = 0;
    if (const OEM::Value* animation = optionalValue(group, "Animation"); animation && setAnimation(control, *animation))
        ++applied;
    if (const OEM::Value* idle = optionalValue(group, "Idle")) {
        const wxBitmap bitmap = loadBitmap(*idle);
        if (bitmap.IsOk()) {
            control->SetInactiveBitmap(bitmap);
            ++applied;
        }
    }
    return applied;
}

bool setButtonBitmap(wxAnyButton* button, const OEM::Value& value)
{
    const wxBitmap bitmap = loadBitmap(value);
    if (!bitmap.IsOk())
        return false;
    button->SetBitmap(bitmap);
    return true;
}

int loadButtonImages(wxAnyButton* button, const OEM::Group& group)
{
    int count = 0;
    wxBitmap normal;
    if (const OEM::Value* value = optionalValue(group, "Default")) {
        normal = loadBitmap(*value);
        if (normal.IsOk()) {
            button->SetBitmap(normal);
            ++count;
        }
    }
    if (const OEM::Value* value = optionalValue(group, "Disabled")) {
        const wxBitmap disabled = loadBitmap(*value);
        if (disabled.IsOk()) {
            button->SetBitmapDisabled(disabled);
            ++count;
        }
    }
    using Setter = void (wxAnyButton::*)(const wxBitmapBundle&);
    const std::pair<const char*, Setter> states[] = {{"Hover", &wxAnyButton::SetBitmapCurrent},
                                                     {"Selected", &wxAnyButton::SetBitmapPressed},
                                                     {"Focus", &wxAnyButton::SetBitmapFocus}};
    for (const auto& [name, setter] : states) {
        const OEM::Value* value = optionalValue(group, name);
        const wxBitmap own = value ? loadBitmap(*value) : wxNullBitmap;
        if (own.IsOk()) {
            (button->*setter)(own);
            ++count;
        } else if (normal.IsOk()) {
            (button->*setter)(normal);
        }
    }
    return count;
}

bool setStaticBitmap(wxStaticBitmap* control, const OEM::Value& value)
{
    const wxBitmap bitmap = loadBitmap(value);
    if (!bitmap.IsOk())
        return false;
    control->SetBitmap(bitmap);
    return true;
}

bool loadStaticImage(wxStaticBitmap* control, const OEM::Group& group)
{
    const OEM::Value* value = optionalValue(group, "Image");
    return value && setStaticBitmap(control, *value);
}

bool loadImageList(std::map<std::string, int>& indexes, wxImageList& list, const OEM::Group& group)
{
    bool all = true;
    for (auto& [name, index] : indexes) {
        index = -1;
        const OEM::Value* value = optionalValue(group, name);
        const wxBitmap bitmap = value ? loadBitmap(*value) : wxNullBitmap;
        if (bitmap.IsOk())
            index = list.Add(bitmap);
        else
            all = false;
    }
    return all;
}

}  // namespace WXUtils
