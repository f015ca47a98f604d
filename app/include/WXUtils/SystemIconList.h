#pragma once
// The desktop's icons for kinds of files, as the results window shows them beside each found
// file: an image list filled on demand, and for a file name the index of its icon in it. Files
// are known by name only (the extension gives the MIME type, the MIME type the icon theme's
// icon), so a found file that has only its target name yet still gets its icon.
//
// One image per distinct theme icon: the key is "*System*:" followed by the icon's name (many
// types share "image-x-generic" and the like). A name whose type or icon the desktop does not
// know gets the generic file icon. GUI thread only.

#include <wx/string.h>

#include <map>
#include <memory>

class wxImageList;

namespace WXUtils
{

class SystemIconList
{
public:
    /// The list with the generic file icon as its first image.
    SystemIconList();
    ~SystemIconList();
    SystemIconList(const SystemIconList&) = delete;
    SystemIconList& operator=(const SystemIconList&) = delete;

    /// The index of the name's icon in the list, or the default index.
    int getIconIndex(const wxString& fileName);
    /// Empties the list and the cache; the default index becomes -1.
    void clear();

    /// The list the owner attaches to its list control; it stays owned by this object.
    [[nodiscard]] wxImageList& imageList() { return *FImageList; }
    [[nodiscard]] int defaultIndex() const { return FDefaultIndex; }
    [[nodiscard]] int iconWidth() const { return FIconWidth; }
    [[nodiscard]] int iconHeight() const { return FIconHeight; }

    /// The theme icon name of a file name ("image-x-generic" for "a.jpg"); empty when the
    /// desktop knows no type or no icon for it.
    [[nodiscard]] static wxString themeIconName(const wxString& fileName);

private:
    /// Adds the theme icon of that name; -1 when the theme has none.
    int addThemeIcon(const wxString& iconName, const wxString& iconFile);
    /// getIconIndex without the extension memo.
    int lookUpIconIndex(const wxString& fileName);

    std::map<wxString, int> FCache;
    /// The index each extension (as written) gave, and the last one asked for.
    std::map<wxString, int> FExtensions;
    static constexpr int kNoIndex = -2;
    wxString FLastExtension;
    int FLastIndex = kNoIndex;
    int FDefaultIndex = -1;
    int FIconWidth = 0;
    int FIconHeight = 0;
    std::unique_ptr<wxImageList> FImageList;
};

}  // namespace WXUtils
