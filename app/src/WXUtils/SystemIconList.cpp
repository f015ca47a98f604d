#include "WXUtils/SystemIconList.h"

#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/iconloc.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/mimetype.h>

namespace WXUtils
{

namespace
{
const wxString kSystemKey = "*System*:";

/// Where the desktop's MIME database puts the icon of a file name; false when it knows none.
bool mimeIconLocation(const wxString& fileName, wxIconLocation& location)
{
    const wxString extension = wxFileName(fileName).GetExt();
    if (extension.empty() || wxTheMimeTypesManager == nullptr)
        return false;
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(extension));
    return type && type->GetIcon(&location) && location.IsOk();
}

/// Where the extension of the name's last component starts (after its last point); the
/// name's length for a name without one or starting with it (".profile"), as wxFileName takes
/// them.
size_t extensionStart(const wxString& fileName)
{
    const size_t start = fileName.find_last_of(L"/\\");
    const size_t nameStart = start == wxString::npos ? 0 : start + 1;
    const size_t point = fileName.rfind('.');
    if (point == wxString::npos || point <= nameStart)
        return fileName.length();
    return point + 1;
}

/// The icon that the theme gives for a name at the size, else the icon file scaled to it.
wxBitmap loadIcon(const wxString& iconName, const wxString& iconFile, const wxSize& size)
{
    wxBitmap bitmap = wxArtProvider::GetBitmap(iconName, wxART_LIST, size);
    if (!bitmap.IsOk() && !iconFile.empty() && wxFileName::FileExists(iconFile)) {
        wxImage image(iconFile);
        if (image.IsOk())
            bitmap = wxBitmap(image.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
    }
    if (bitmap.IsOk() && bitmap.GetSize() != size)
        bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
    return bitmap;
}
}  // namespace

SystemIconList::SystemIconList()
{
    wxSize size = wxArtProvider::GetSizeHint(wxART_LIST);
    if (size.x <= 0 || size.y <= 0)
        size = wxSize(16, 16);
    FIconWidth = size.x;
    FIconHeight = size.y;
    FImageList = std::make_unique<wxImageList>(FIconWidth, FIconHeight, true);
    const wxBitmap generic = loadIcon(wxART_NORMAL_FILE, {}, size);
    if (generic.IsOk())
        FDefaultIndex = FImageList->Add(generic);
}

SystemIconList::~SystemIconList() = default;

wxString SystemIconList::themeIconName(const wxString& fileName)
{
    wxIconLocation location;
    if (!mimeIconLocation(fileName, location))
        return {};
    return wxFileName(location.GetFileName()).GetName();
}

int SystemIconList::getIconIndex(const wxString& fileName)
{
    // The answer depends on the extension alone; the desktop's MIME database is asked once per
    // extension, not once per row of a long list.
    const size_t start = extensionStart(fileName);
    // Rows of one kind tend to come together: the extension of the last call is compared in
    // place first.
    if (FLastIndex != kNoIndex && fileName.compare(start, wxString::npos, FLastExtension) == 0)
        return FLastIndex;
    FLastExtension = fileName.Mid(start);
    if (const auto known = FExtensions.find(FLastExtension); known != FExtensions.end())
        FLastIndex = known->second;
    else {
        FLastIndex = lookUpIconIndex(fileName);
        FExtensions.emplace(FLastExtension, FLastIndex);
    }
    return FLastIndex;
}

int SystemIconList::lookUpIconIndex(const wxString& fileName)
{
    wxIconLocation location;
    if (!mimeIconLocation(fileName, location))
        return FDefaultIndex;
    const wxString iconName = wxFileName(location.GetFileName()).GetName();
    if (iconName.empty())
        return FDefaultIndex;
    const wxString key = kSystemKey + iconName;
    if (const auto found = FCache.find(key); found != FCache.end())
        return found->second;
    const int index = addThemeIcon(iconName, location.GetFileName());
    if (index < 0)
        return FDefaultIndex;
    FCache.emplace(key, index);
    return index;
}

int SystemIconList::addThemeIcon(const wxString& iconName, const wxString& iconFile)
{
    const wxBitmap bitmap = loadIcon(iconName, iconFile, wxSize(FIconWidth, FIconHeight));
    return bitmap.IsOk() ? FImageList->Add(bitmap) : -1;
}

void SystemIconList::clear()
{
    FImageList->RemoveAll();
    FDefaultIndex = -1;
    FCache.clear();
    FExtensions.clear();
    FLastIndex = kNoIndex;
}

}  // namespace WXUtils
