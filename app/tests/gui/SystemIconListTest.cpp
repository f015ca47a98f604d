// The desktop's file icons by name: one image per theme icon, the generic icon for names the
// desktop does not know, and names from a card that are no sensible file names at all.

#include "WXUtils/SystemIconList.h"

#include <gtest/gtest.h>

#include <wx/imaglist.h>

using WXUtils::SystemIconList;

TEST(SystemIconList, OneImagePerThemeIconAndTheGenericIconForTheRest)
{
    SystemIconList icons;
    ASSERT_EQ(icons.defaultIndex(), 0) << "no generic file icon on this desktop";
    EXPECT_EQ(icons.imageList().GetImageCount(), 1);
    EXPECT_GT(icons.iconWidth(), 0);

    const int jpeg = icons.getIconIndex("a.jpg");
    if (SystemIconList::themeIconName("a.jpg").empty())
        GTEST_SKIP() << "the desktop's MIME database knows no icon for .jpg";
    EXPECT_NE(jpeg, icons.defaultIndex());
    EXPECT_EQ(icons.getIconIndex("b.jpg"), jpeg);
    EXPECT_EQ(icons.getIconIndex("C.JPG"), jpeg);  // the extension's case does not matter
    EXPECT_EQ(icons.imageList().GetImageCount(), 2);

    // Two types the theme draws alike share their entry.
    const bool sameIcon = SystemIconList::themeIconName("a.png") == SystemIconList::themeIconName("a.jpg");
    EXPECT_EQ(icons.getIconIndex("a.png") == jpeg, sameIcon);

    // Names a scanned card may hand over: no extension, unknown ones, dots only, very long,
    // not UTF-8 clean; none asks for more than the generic icon.
    const wxString unknown[] = {"README", "x.qqqzz", ".", "..", "trailing.", wxString(300, 'a') + ".zzqq",
                                wxString::FromUTF8("\xc3\xa9t\xc3\xa9.\xc3\xa9\xc3\xa9"), ""};
    for (const wxString& name : unknown)
        EXPECT_EQ(icons.getIconIndex(name), icons.defaultIndex()) << name;

    const int before = icons.imageList().GetImageCount();
    for (int i = 0; i < 500; ++i)
        (void)icons.getIconIndex(wxString::Format("IMG_%04d.jpg", i));
    EXPECT_EQ(icons.imageList().GetImageCount(), before);

    icons.clear();
    EXPECT_EQ(icons.defaultIndex(), -1);
    EXPECT_EQ(icons.imageList().GetImageCount(), 0);
    EXPECT_EQ(icons.getIconIndex("README"), -1);
    EXPECT_EQ(icons.getIconIndex("a.jpg"), 0);  // added anew after the clear
}
