// The data that ships inside and beside the program: the default OEM block holds every key the
// program reads with its kind, the styles keep their text readable, the translations load and
// every graphic has the size its key promises.
//
// Adding a key to app/data/Kestrelix.oem.txt: add its row to kKeys below.

#include "AppTestSupport.h"
#include "OEM/Group.h"
#include "OEM/OEMData.h"
#include "Utils/PointerRandomAccessStream.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{

// One row of the table below: a slash-separated path counted from the root group, and the kind its
// value must report. The paths are string literals, so the bare pointers need no owner.
struct Key
{
    const char* FPath;
    OEM::EValueKind FKind;
};

// Every key the program reads, with its kind.
const Key kKeys[] = {
    {"Settings/AppDataPath", OEM::vkString},
    {"Settings/RegistryPath", OEM::vkString},
    {"Settings/SingleInstanceID", OEM::vkString},
    {"Settings/DebugLogDefault", OEM::vkBool},
    {"Settings/DefaultDebugLogFileName", OEM::vkString},
    {"Settings/UndeleteEnabled", OEM::vkBool},
    {"Settings/WipeLaunchesDriveward", OEM::vkBool},
    {"Settings/RequireLicenceAccept", OEM::vkBool},
    {"Settings/LicenseText/en", OEM::vkBlob},
    {"Settings/PrivacyLink", OEM::vkString},
    {"Settings/TranslationPath", OEM::vkString},
    {"Settings/Translation/EnableDefinitions", OEM::vkBool},
    {"Settings/Translation/EnableSampling", OEM::vkBool},
    {"Settings/Translation/SamplesPerString", OEM::vkInt32},
    {"Settings/Translation/LanguagePreference", OEM::vkString},
    {"UI/Config/Splash/Enabled", OEM::vkBool},
    {"UI/Config/Splash/AutoClose", OEM::vkBool},
    {"UI/Config/Splash/DisplayTime", OEM::vkInt32},
    {"UI/Graphics/Splash", OEM::vkBlob},
    {"Settings/VideoOnly", OEM::vkBool},
    {"Settings/HelpURL", OEM::vkString},
    {"UI/Graphics/WindowSetup/Logo", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/BorderWidth", OEM::vkInt32},
    {"UI/Graphics/DialogProgress/IconRecoverPhoto", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/IconRecoverAV", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/IconRecoverVideo", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/IconRecoverFiles", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/IconUndelete", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/IconSaveFiles", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/IconBackup", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/IconWipe", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/ButtonCancel/Default", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/ButtonCancel/Hover", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/ButtonCancel/Selected", OEM::vkBlob},
    {"UI/Graphics/DialogProgress/ButtonCancel/Disabled", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ButtonNewScan/Default", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ButtonPreview/Default", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ButtonProperties/Default", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ButtonOpen/Default", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ButtonOutputFolder/Default", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ButtonHelp/Default", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ThumbnailFailed/Generic", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ThumbnailGenerating/Generic", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/ThumbnailUnsupported/Generic", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/PreviewFailed/Generic", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/PreviewGenerating/Generic", OEM::vkBlob},
    {"UI/Graphics/WindowScanResult/PreviewUnsupported/Generic", OEM::vkBlob},
    {"UI/Config/DeviceList/ItemHeight", OEM::vkInt32},
    {"UI/Config/DeviceList/IconWidth", OEM::vkInt32},
    {"UI/Config/DeviceList/LineCount", OEM::vkInt32},
    {"UI/Config/DeviceList/VerticalTextBorder", OEM::vkInt32},
    {"UI/Config/DeviceList/HorizontalTextBorder", OEM::vkInt32},
    {"UI/Graphics/DialogAbout/Icon", OEM::vkBlob},
    {"Settings/Devices/PhysicalRemovableDisk", OEM::vkBool},
    {"Settings/Devices/PhysicalCDDVD", OEM::vkBool},
    {"Settings/Devices/PhysicalFloppy", OEM::vkBool},
    {"Settings/Devices/PhysicalOther", OEM::vkBool},
    {"Settings/Devices/PhysicalFixedDisk", OEM::vkBool},
    {"Settings/Devices/PhysicalUnknown", OEM::vkBool},
    {"Settings/Devices/LogicalRemovableDisk", OEM::vkBool},
    {"Settings/Devices/LogicalCDDVD", OEM::vkBool},
    {"Settings/Devices/LogicalFloppy", OEM::vkBool},
    {"Settings/Devices/LogicalOther", OEM::vkBool},
    {"Settings/Devices/LogicalFixedDisk", OEM::vkBool},
    {"Settings/Devices/LogicalUnknown", OEM::vkBool},
    {"Settings/Devices/NotReadyVisible", OEM::vkBool},
    {"Settings/Devices/SystemDriveVisible", OEM::vkBool},
    {"Settings/Devices/SpecificUSBOnly", OEM::vkString},
    {"Settings/ThumbCacheMB", OEM::vkInt32},
    {"Settings/PreviewCacheMB", OEM::vkInt32},
    {"Settings/IOCacheMB", OEM::vkInt32},
    {"Settings/ScratchDir", OEM::vkString},
    {"Settings/CategorySaveDirectories", OEM::vkBool},
    {"Settings/PretendSaveErrors", OEM::vkBool},
    {"Settings/PretendScratchErrors", OEM::vkBool},
    {"UI/Config/Thumbnails/ImageWidth", OEM::vkInt32},
    {"UI/Config/Thumbnails/ImageHeight", OEM::vkInt32},
    {"UI/Config/Previews/MaxWidth", OEM::vkInt32},
    {"UI/Config/Previews/MaxHeight", OEM::vkInt32},
    {"Settings/MetaInfo/10 FileType", OEM::vkBool},
    {"UI/Config/DeviceList/Icons/Other/Image", OEM::vkBlob},
    {"UI/Graphics/ScanModes/None", OEM::vkBlob},
    {"UI/Graphics/ScanModes/ContentNonOverlapping", OEM::vkBlob},
    {"UI/Graphics/ScanModes/ContentOverlapping", OEM::vkBlob},
    {"UI/Graphics/ScanModes/FileSystemUndelete", OEM::vkBlob},
    {"UI/Graphics/ScanModes/FileSystemNormal", OEM::vkBlob},
    {"UI/Graphics/ScanModes/FileSystemExtended", OEM::vkBlob},
};

// The wizard's image buttons: the menu pages' groups (four state images, four text colours and
// the text centre) and the device page's (five state images).
const char* const kActionButtonGroups[] = {
    "ButtonRecoverPhotos",       "ButtonRecoverAV",        "ButtonRecoverFiles",   "ButtonBackupMedia",
    "ButtonWipeMedia",           "ButtonHelp",             "ButtonRecoverPhotos_Wide", "ButtonRecoverAV_Wide",
    "ButtonRecoverFiles_Wide",   "ButtonBackupMedia_Wide", "ButtonWipeMedia_Wide", "ButtonHelp_Wide",
    "ButtonRecoverContent_Wide", "ButtonUndelete_Wide",    "ButtonBack_Wide"};
// These groups name their states differently from the menu pages' groups (Default and Selected
// here, Normal and Pushing there) and carry no colours or text centre, so the two lists are
// checked by separate loops. ButtonHelp is in both lists, but under another page's path, so it
// stands for two groups.
const char* const kDeviceButtonGroups[] = {"ButtonBack", "ButtonStart", "ButtonHelp"};

// The styles the windows name; each has a font, a background, a text and a border colour.
const char* const kStyles[] = {"Main",          "LabelHeader",      "LabelGeneric",     "LabelMessage",
                               "LabelProperty", "TextButton",       "ButtonActionPage", "ButtonDevicePage",
                               "ToolbarButton", "DeviceList",       "DeviceListSelection", "AboutCopyright"};

// Reads the whole block file into memory and parses it from there. The bytes and the stream end
// with this call while the callers go on reading values and blobs, so nothing in the returned
// object may point into them.
std::unique_ptr<OEM::OEMData> defaultData()
{
    const std::vector<uint8_t> block = KxAppTest::readBytes(KxAppTest::defaultOEMFile());
    Utils::PointerRandomAccessStream stream(block.data(), block.size());
    auto data = std::make_unique<OEM::OEMData>();
    // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. After a failed read the object is still handed back, and the
    // caller's own lookups run on it.
    EXPECT_TRUE(data->read(stream));
    return data;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. The weights add up to 1,
// and green counts most. The top byte of the colour is ignored. Example: 0x000000FF is pure red in
// this byte order and gives 0.2126; read as RGB it would be blue and give 0.0722.
double luminance(uint32_t colour)
{
    // Undoes the sRGB curve for one channel of 0 to 255. Dark values lie on the curve's straight
    // part: 10 gives 0.0392 and is divided by 12.92, while 11 gives 0.0431 and takes the power
    // branch. 255 comes out as exactly 1.
    const auto channel = [](uint32_t value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // 0x00BBGGRR
    return 0.2126 * channel(colour & 0xFF) + 0.7152 * channel((colour >> 8) & 0xFF) +
           0.0722 * channel((colour >> 16) & 0xFF);
}

}  // namespace

// Goes through the tables above against one parsed block: first the single keys, then the styles,
// then the two sets of button groups, and at the end a few values that must be exactly these. A
// key is looked up by its full path, except in the styles, where the group is fetched once and
// asked for paths relative to it.
TEST(DefaultData, EveryKeyTheProgramReadsIsThereWithItsKind)
{
    const auto data = defaultData();
    const OEM::Group& root = data->root();
    for (const Key& key : kKeys) {
        // Asserted before the value is fetched, so the test ends at the first missing key and
        // names it. A wrong kind is only recorded, and the loop goes on to the next row.
        ASSERT_TRUE(root.hasValue(key.FPath)) << key.FPath;
        EXPECT_EQ(root.value(key.FPath).getValue().kind(), key.FKind) << key.FPath;
    }
    for (const char* style : kStyles) {
        const std::string path = std::string("UI/Styles/") + style;
        ASSERT_TRUE(root.hasGroup(path)) << path;
        // From here on the paths start at the style: "Font/Name" in the group of "Main" is
        // "UI/Styles/Main/Font/Name" seen from the root.
        const OEM::Group& group = root.group(path);
        for (const char* colour : {"BackgroundColor", "TextColor", "BorderColor"})
            EXPECT_EQ(group.value(colour).getValue().kind(), OEM::vkInt32) << path << "/" << colour;
        EXPECT_EQ(group.value("Font/Name").getValue().asString(), "DejaVu Sans") << path;
        EXPECT_EQ(group.value("Font/Size").getValue().kind(), OEM::vkInt32) << path;
        for (const char* flag : {"Font/Bold", "Font/Italics", "Font/Underline"})
            EXPECT_EQ(group.value(flag).getValue().kind(), OEM::vkBool) << path << "/" << flag;
        // Colours are stored as signed 32-bit values. The cast to unsigned comes first, so that
        // the shifts in luminance() work on plain bits.
        const double text = luminance(static_cast<uint32_t>(group.value("TextColor").getValue().asInt32()));
        const double background = luminance(static_cast<uint32_t>(group.value("BackgroundColor").getValue().asInt32()));
        // The lighter colour is divided by the darker one, so light text on dark and dark text on
        // light are judged alike. The 0.05 keeps the divisor above zero for black. Black on white
        // gives 1.05 / 0.05 = 21, and two equal colours give 1.
        const double contrast = (std::max(text, background) + 0.05) / (std::min(text, background) + 0.05);
        // 4.5 is the WCAG AA minimum for text of normal size. On white, the grey 0x777777 reaches
        // about 4.48 and would fail, while 0x767676 reaches about 4.54 and would pass.
        EXPECT_GE(contrast, 4.5) << path;
    }
    for (const char* button : kActionButtonGroups) {
        const std::string path = std::string("UI/Graphics/PageSelectAction/") + button;
        for (const char* image : {"Normal", "Hover", "Pushing", "Disabled"})
            EXPECT_EQ(root.value(path + "/" + image).getValue().kind(), OEM::vkBlob) << path << "/" << image;
        // A group needs its four text colours beside the four images, one for each state, so a new
        // state means a row in both lists.
        for (const char* number : {"NormalTextColor", "HoverTextColor", "PushingTextColor", "DisabledTextColor",
                                   "TextCenterX", "TextCenterY"})
            EXPECT_EQ(root.value(path + "/" + number).getValue().kind(), OEM::vkInt32) << path << "/" << number;
    }
    for (const char* button : kDeviceButtonGroups) {
        const std::string path = std::string("UI/Graphics/PageSelectDevice/") + button;
        for (const char* image : {"Default", "Disabled", "Hover", "Selected", "Focus"})
            EXPECT_EQ(root.value(path + "/" + image).getValue().kind(), OEM::vkBlob) << path << "/" << image;
    }
    // The debug log and the user values live where the design puts them.
    EXPECT_EQ(root.value("Settings/DefaultDebugLogFileName").getValue().asString(), ".local/state/kestrelix/debug.log");
    // The doubled backslashes are C++ escapes; the stored value has single ones.
    EXPECT_EQ(root.value("Settings/RegistryPath").getValue().asString(), "HKCU\\Software\\Kestrelix\\Kestrelix");
    EXPECT_FALSE(root.value("UI/Config/Splash/Enabled").getValue().asBool());
    // The agreement is shipped but not asked for.
    EXPECT_FALSE(root.value("Settings/RequireLicenceAccept").getValue().asBool());
}

// Builds the text that identify should print from the list of graphics, runs identify over the
// same files and compares the two as whole strings. Both the expected lines and the file arguments
// grow in one loop, because identify reports its files in the order it is given them.
TEST(DefaultData, EveryGraphicHasThePromisedSize)
{
    KX_REQUIRE_TOOL("identify");
    // A list that cannot be opened is not noticed here: the loop below then runs zero times, and
    // the check that some file was named fails instead.
    std::ifstream listing(std::string(KX_GRAPHICS_DIR) + "/graphics.txt");
    std::string expected;
    std::string files;
    // A record is a name, a width and a height parted by white space, so a name in the list cannot
    // hold a blank. A fourth column would be taken for the next record's name.
    for (std::string name; listing >> name;) {
        int width = 0;
        int height = 0;
        listing >> width >> height;
        // A record "a.png 16 24" becomes the line "a.png PNG 16x24".
        expected += name + " PNG " + std::to_string(width) + "x" + std::to_string(height) + "\n";
        files += " " + KxTest::shellQuote(std::string(KX_GRAPHICS_DIR) + "/" + name);
    }
    ASSERT_FALSE(files.empty());
    // One run for all of them: the wizard alone has well over a hundred.
    const KxTest::CommandResult sizes = KxTest::runCommand("identify -format '%f %m %wx%h\\n'" + files);
    // The doubled backslash in the format reaches identify as a backslash and an n, which it
    // prints as a line end after each file. One comparison then covers names, formats, sizes and
    // order.
    EXPECT_EQ(sizes.FOutput, expected);
    // The splash in the block is the drawn one.
    const auto data = defaultData();
    const OEM::TypedValue& splash = data->root().value("UI/Graphics/Splash").getValue();
    const std::vector<uint8_t> png = KxAppTest::readBytes(std::string(KX_GRAPHICS_DIR) + "/splash.png");
    // Compared byte for byte, so a picture saved again with the same pixels but other compression
    // counts as different: the block has to be packed anew whenever splash.png changes.
    EXPECT_EQ(std::vector<uint8_t>(splash.blobData(), splash.blobData() + splash.blobSize()), png);
}

TEST(DefaultData, EnglishTextsAreWellFormed)
{
    KX_REQUIRE_TOOL("xmllint");
    const std::string file = (KxTest::sourceDir() / "app/data/lng/en.lng").string();
    // xmllint writes its complaints to the error stream. The redirection brings them into FOutput,
    // and --noout keeps the parsed document itself out of it.
    const KxTest::CommandResult lint = KxTest::runCommand("xmllint --noout " + KxTest::shellQuote(file) + " 2>&1");
    EXPECT_EQ(lint.FExitCode, 0) << lint.FOutput;
    // xmllint can end with 0 and still print a warning; asking for empty output rules that out
    // too.
    EXPECT_EQ(lint.FOutput, "");
    // One text per result code (and one for a code outside the list).
    const std::string text = KxAppTest::readText(file);
    size_t resultTexts = 0;
    // A plain text search, not an XML walk: it counts the IDs that begin with "ResultCode.res".
    // Each search starts one character after the last hit; started at the hit itself, it would
    // find the same place for ever.
    for (size_t at = text.find("ID=\"ResultCode.res"); at != std::string::npos;
         at = text.find("ID=\"ResultCode.res", at + 1))
        ++resultTexts;
    // Written out rather than taken from the list of codes, so a text added for a new result code
    // means raising this number by one.
    EXPECT_EQ(resultTexts, 39u);
}

// Runs the packer once for each bad line and wants three things each time: exit code 1, the place
// of the line, and the message that fits the mistake.
TEST(DefaultData, ThePackerRefusesMalformedSources)
{
    const std::string packer = KX_OEM_PACK;
    const std::filesystem::path work = KxTest::workDir() / "packer";
    std::filesystem::create_directories(work);
    struct Case
    {
        const char* FLine;
        // A part of the message, not the whole of it, so the packer may say more around it.
        const char* FError;
    };
    // The two number rows fail in different ways: "12x" has a tail after its digits, and
    // 99999999999 is beyond 2147483647, the largest 32-bit value. The row with "../" names a path
    // that leads out of the graphics folder, and it is refused as no graphic too.
    const Case cases[] = {
        {"A/B bool maybe", "a bool is true or false"},
        {"A/B int 12x", "not a 32-bit integer"},
        {"A/B int 99999999999", "not a 32-bit integer"},
        {"A/B blob nothing.png", "no graphic 'nothing.png'"},
        {"A/B blob ../default.OEM", "no graphic"},
        {"A/B colour 1", "unknown kind"},
        {"A//B string x", "empty group name"},
        {"A/B string \"open", "unclosed quote"},
        {"A/B remove", "to remove"},
        {"A/B", "a line needs a path, a kind and a value"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path source = work / "bad.oem.txt";
        // The comment and the empty line put the bad line third, which is why ":3: " is looked for
        // below: lines that hold no entry still have to be counted.
        KxAppTest::writeText(source, std::string("# a comment\n\n") + c.FLine + "\n");
        const KxTest::CommandResult run =
            KxTest::runCommand(KxTest::shellQuote(packer) + " --blobs " + KxTest::shellQuote(KX_GRAPHICS_DIR) +
                               " --block " + KxTest::shellQuote((work / "bad.OEM").string()) + " " +
                               KxTest::shellQuote(source.string()) + " 2>&1");
        // Exactly 1, not just any failure, so that a packer that crashes is not taken for one that
        // refuses.
        EXPECT_EQ(run.FExitCode, 1) << c.FLine;
        EXPECT_NE(run.FOutput.find("bad.oem.txt:3: "), std::string::npos) << run.FOutput;
        EXPECT_NE(run.FOutput.find(c.FError), std::string::npos) << c.FLine << ": " << run.FOutput;
    }
}
