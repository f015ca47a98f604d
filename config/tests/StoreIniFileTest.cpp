/*
 * Checks the store that keeps a configuration tree in an INI file named after a registry-style
 * path. The tests save trees and compare either the raw file or a listing of what loads back, and
 * they also write files by hand to see what the loader accepts. A recurring rule is that a file
 * which exists but cannot be loaded must survive later save and create calls unchanged. Some tests
 * need root, chattr or Python and are skipped without them.
 */
#include "Configuration/StoreIniFile.h"

#include "Configuration/Group.h"
#include "Platform/DelegatedUser.h"

#include "KxTest/LogCapture.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using UserGroup = Configuration::Group;
using Configuration::StoreIniFile;
using StoreTest::contentOf;
using StoreTest::listing;
using StoreTest::writeFile;

namespace
{

namespace fs = std::filesystem;

const std::string kPath = "HKCU\\Software\\Vendor\\Kestrelix";

class StoreIniFileTest : public StoreTest::StoreFolderTest
{
protected:
    // Where kPath ends up: HKCU maps to the config folder, "Software" is dropped, Vendor becomes a
    // folder and the last component gets the .ini ending.
    fs::path storeFile() const { return FFolder / "config/Vendor/Kestrelix.ini"; }
};

TEST_F(StoreIniFileTest, RegistryPathsNameFilesBelowTheConfigFolderOrEtc)
{
    const std::string config = (FFolder / "config").string();
    struct Case
    {
        const char* FPath;
        const char* FRootKeyName;
        const char* FSubKey;
        std::string FFileName;
    };
    // The root key may be short or long but is matched by case, so "hkcu" is unknown and leaves
    // all three results empty. A leading Software is left out of the file name in either case, yet
    // stays in the subkey. Where the rest has no usable name, or contains "..", "." or an empty
    // component, the key is still split but the file name is empty, so no path can lead out of the
    // folder.
    const Case cases[] = {
        {"HKCU\\Software\\Vendor\\Kestrelix", "HKEY_CURRENT_USER", "Software\\Vendor\\Kestrelix", config + "/Vendor/Kestrelix.ini"},
        {"HKCU/Software/Vendor/Kestrelix", "HKEY_CURRENT_USER", "Software\\Vendor\\Kestrelix", config + "/Vendor/Kestrelix.ini"},
        {"HKEY_CURRENT_USER\\SOFTWARE\\Vendor\\Kestrelix", "HKEY_CURRENT_USER", "SOFTWARE\\Vendor\\Kestrelix", config + "/Vendor/Kestrelix.ini"},
        {"HKCU\\Vendor\\App", "HKEY_CURRENT_USER", "Vendor\\App", config + "/Vendor/App.ini"},
        {"HKLM\\Software\\Vendor\\App", "HKEY_LOCAL_MACHINE", "Software\\Vendor\\App", "/etc/Vendor/App.ini"},
        {"HKEY_LOCAL_MACHINE/Software/App", "HKEY_LOCAL_MACHINE", "Software\\App", "/etc/App.ini"},
        {"hkcu\\Software\\Vendor\\App", "", "", ""},
        {"HKCR\\Software\\Vendor\\App", "", "", ""},
        {"HKCU", "", "", ""},
        {"HKCU\\", "HKEY_CURRENT_USER", "", ""},
        {"HKCU\\Software", "HKEY_CURRENT_USER", "Software", ""},
        {"HKCU\\Software\\..\\App", "HKEY_CURRENT_USER", "Software\\..\\App", ""},
        {"HKCU\\Software\\Vendor\\\\App", "HKEY_CURRENT_USER", "Software\\Vendor\\\\App", ""},
        {"HKCU\\Software\\Vendor\\.", "HKEY_CURRENT_USER", "Software\\Vendor\\.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FPath);
        const StoreIniFile store(c.FPath);
        EXPECT_EQ(store.getRootKeyName(), c.FRootKeyName);
        EXPECT_EQ(store.getSubKey(), c.FSubKey);
        EXPECT_EQ(store.getFileName(), c.FFileName);
    }

    // Without $XDG_CONFIG_HOME the user's files go to ~/.config.
    ::unsetenv("XDG_CONFIG_HOME");
    // The store is built anew because the environment has just changed.
    EXPECT_EQ(StoreIniFile(kPath).getFileName(), (FFolder / "home/.config/Vendor/Kestrelix.ini").string());
    // The delegated user's home replaces the home folder of the process.
    Platform::setDelegatedUser(Platform::DelegatedUser{65534, 65534, "/srv/user"});
    EXPECT_EQ(StoreIniFile(kPath).getFileName(), "/srv/user/.config/Vendor/Kestrelix.ini");
}

TEST_F(StoreIniFileTest, IntegersTextsAndFloatsComeBackEqualInNameOrder)
{
    UserGroup root;
    // Added first but expected last among the root's values: order comes from the names, not from
    // insertion.
    root.value("Zeta")->setInt(-7);
    root.value("Alpha")->setString("caf\xC3\xA9\nline two = [x] \\ tab\there\x01\x7F");
    root.value("Empty")->setString("");
    root.value("Spaces")->setString("  both ends  ");
    root.value("Untyped");  // a value without a type is not stored
    // The values here sit at the edges of their types: the smallest and largest 32-bit integers,
    // the smallest positive float, an infinity and a negative zero. Each is easily lost when
    // numbers pass through text.
    root.value("Window/Setup/Left")->setInt(std::numeric_limits<int32_t>::min());
    root.value("Window/Setup/Scale")->setFloat(0.1f);
    root.value("Window/Setup/Tiny")->setFloat(std::numeric_limits<float>::denorm_min());
    root.value("Window/Setup/Huge")->setFloat(-std::numeric_limits<float>::infinity());
    root.value("Window/Setup/Zero")->setFloat(-0.0f);
    // These names contain characters with a meaning in INI files, such as the comment signs, "=",
    // brackets and a trailing space, so they come back intact only if they are escaped.
    root.value("Odd names/#hash: = [x] ")->setInt(1);
    root.value("Odd names/;semi")->setInt(2);
    // A group without values must be stored too, or it would vanish on loading.
    root.group("Aardvark/Empty group");
    root.value("Window/Max")->setInt(2147483647);

    StoreIniFile store(kPath);
    ASSERT_TRUE(store.save(root));
    std::unique_ptr<UserGroup> loaded = store.load();
    ASSERT_NE(loaded, nullptr);
    // The listing shows floats as their bits in hexadecimal, so 0.1f must return as exactly
    // 3dcccccd, and -0.0f as 80000000 and not as 0.
    EXPECT_EQ(listing(*loaded),
              "/\n"
              "/:Alpha=S:caf\xC3\xA9\nline two = [x] \\ tab\there\x01\x7F\n"
              "/:Empty=S:\n"
              "/:Spaces=S:  both ends  \n"
              "/:Zeta=I:-7\n"
              "/Aardvark\n"
              "/Aardvark/Empty group\n"
              "/Odd names\n"
              "/Odd names:#hash: = [x] =I:1\n"
              "/Odd names:;semi=I:2\n"
              "/Window\n"
              "/Window:Max=I:2147483647\n"
              "/Window/Setup\n"
              "/Window/Setup:Huge=F:ff800000\n"
              "/Window/Setup:Left=I:-2147483648\n"
              "/Window/Setup:Scale=F:3dcccccd\n"
              "/Window/Setup:Tiny=F:1\n"
              "/Window/Setup:Zero=F:80000000\n");
}

TEST_F(StoreIniFileTest, TheFileHoldsOneSectionPerGroupAndTaggedValues)
{
    UserGroup root;
    root.value("Language")->setString("de/at");
    root.value("Window/Left")->setInt(-7);
    root.value("Window/Scale")->setFloat(0.5f);
    root.value("Window/Title")->setString("a=b\n");
    root.group("Window/Child");
    StoreIniFile store(kPath);
    ASSERT_TRUE(store.save(root));
    // The letter before the colon records the type, so a text such as "5" cannot come back as an
    // integer. In the title the "=" becomes \x3D and the line break a backslash and an n, which
    // keeps each value on one line; the "/" in de/at needs no escape.
    EXPECT_EQ(contentOf(storeFile()),
              "[/]\n"
              "Language=s:de/at\n"
              "\n"
              "[/Window]\n"
              "Left=i:-7\n"
              "Scale=f:0.5\n"
              "Title=s:a\\x3Db\\n\n"
              "\n"
              "[/Window/Child]\n");
}

TEST_F(StoreIniFileTest, PythonConfigparserReadsTheSameSectionsAndKeys)
{
    KX_REQUIRE_TOOL("python3");
    UserGroup root;
    root.value("Plain")->setInt(1);
    // The leading space must be escaped because INI readers, configparser among them, strip blanks
    // around a value.
    root.value("With space")->setString(" lead");
    // configparser also accepts ":" between key and value, so an unescaped colon would cut this
    // name short.
    root.value("key:colon")->setString("v");
    root.value("#hash")->setString("v");
    root.value("Window/Setup/Left")->setFloat(1.5f);
    root.value("Window/Text")->setString("multi\nline = [x]");
    ASSERT_TRUE(StoreIniFile(kPath).save(root));
    // Setting optionxform to str keeps the case of the keys, which configparser lowers by default,
    // and interpolation=None leaves "%" without a special meaning. Keys are sorted by the script,
    // so the expected order is that of the escaped names: "\x23hash" comes after "With space".
    const std::string script =
        "import configparser, sys\n"
        "p = configparser.ConfigParser(interpolation=None)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "for s in p.sections():\n"
        "    print(s + ' | ' + ' | '.join(k + ' = ' + v for k, v in sorted(p[s].items())))\n";
    const fs::path scriptFile = FFolder / "peer.py";
    writeFile(scriptFile, script);
    const KxTest::CommandResult result =
        KxTest::runCommand("python3 " + KxTest::shellQuote(scriptFile.string()) + " " + KxTest::shellQuote(storeFile().string()));
    ASSERT_EQ(result.FExitCode, 0) << result.FOutput;
    // configparser sees the escaped names and the tagged values, each on one line.
    EXPECT_EQ(result.FOutput,
              "/ | Plain = i:1 | With space = s:\\x20lead | \\x23hash = s:v | key\\x3Acolon = s:v\n"
              "/Window | Text = s:multi\\nline \\x3D \\x5Bx\\x5D\n"
              "/Window/Setup | Left = f:1.5\n");
}

TEST_F(StoreIniFileTest, ADamagedFileLoadsNothingAndIsNeverSavedOver)
{
    const char* const damaged[] = {
        "[/]\nName=x:1\n",                // unknown tag
        "[/]\nName=i:12a\n",              // not a number
        "[/]\nName=i:99999999999\n",      // beyond 32 bits
        "[/]\nName=f:one\n",              // not a float
        "[/]\nName=s:bad \\q escape\n",   // unknown escape
        "[/]\nName=s:cut \\x4\n",         // cut escape
        "[/]\nName=s:end\\\n",            // a backslash at the end
        "[/]\nNo equals sign\n",
        "Name=i:1\n[/]\n",                // a key before any section
        "[Window]\nName=i:1\n",           // a section that is no group path
        "[/Window//Setup]\n",             // an empty group name
        "[/Window/]\n",
        "[/A\\x2FB]\n",                   // a "/" inside a group name
        "[/]\nA\\x2FB=i:1\n",             // a "/" inside a value name
        "[/]\n=x\n",
        "[/\n",
    };
    // Each round overwrites the file and uses a new store object, so no case depends on the one
    // before. The load must fail first; the save and the create after it must then leave the
    // damaged content alone.
    for (const char* content : damaged) {
        SCOPED_TRACE(content);
        writeFile(storeFile(), content);
        KxLogTest::ScopedCapture capture;
        StoreIniFile store(kPath);
        EXPECT_EQ(store.load(), nullptr);
        UserGroup root;
        root.value("New")->setInt(1);
        EXPECT_FALSE(store.save(root));
        // The content is compared byte for byte, so even a partial repair of the file would fail
        // here.
        EXPECT_EQ(contentOf(storeFile()), content);
        EXPECT_FALSE(store.create());
        ASSERT_FALSE(capture.lines().empty());
        // Only the last captured line is checked, so the loader may log its own lines before it.
        EXPECT_EQ(capture.lines().back()->level(), Log::llError);
        EXPECT_EQ(capture.lines().back()->message(), "Not saved: the stored file could not be loaded and keeps its values");
    }
    std::string deep = "[";
    // Runs once more than kMaxDepth, so the path is one group too deep: with a limit of 2 it would
    // be "[/g/g/g]".
    for (int i = 0; i <= StoreIniFile::kMaxDepth; ++i)
        deep += "/g";
    writeFile(storeFile(), deep + "]\n");
    EXPECT_EQ(StoreIniFile(kPath).load(), nullptr);
}

TEST_F(StoreIniFileTest, HandWrittenFilesWithCommentsBlanksAndCarriageReturnsLoad)
{
    writeFile(storeFile(),
              "# a comment\r\n"
              "; another\r\n"
              "\r\n"
              "[/Window]\r\n"
              "  Left = i:5  \r\n"
              "[/]\n"
              "Name=s:x\n"
              "[/Window]\n"
              "Left=i:6\n");  // a repeated section adds to the group; a repeated key wins
    std::unique_ptr<UserGroup> loaded = StoreIniFile(kPath).load();
    ASSERT_NE(loaded, nullptr);
    // The second Left replaces the first, giving 6 and not 5. Blanks around the name and the value
    // are trimmed, and the root section may follow that of a subgroup.
    EXPECT_EQ(listing(*loaded), "/\n/:Name=S:x\n/Window\n/Window:Left=I:6\n");
}

TEST_F(StoreIniFileTest, CreateMakesAnEmptyStoreOnlyWhenThereIsNone)
{
    StoreIniFile store(kPath);
    // Loading finds no file and returns null, but that does not block the same object from
    // creating one. A missing file is thus treated differently from a damaged one.
    EXPECT_EQ(store.load(), nullptr);
    ASSERT_TRUE(store.create());
    // The root section alone is a valid store; it loads as an empty tree and not as null.
    EXPECT_EQ(contentOf(storeFile()), "[/]\n");
    EXPECT_FALSE(store.create());
    std::unique_ptr<UserGroup> loaded = store.load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->getGroups().empty());
    EXPECT_TRUE(loaded->getValues().empty());

    // Neither path gives a file name: the first has nothing below Software, and the second starts
    // with an unknown root key.
    EXPECT_FALSE(StoreIniFile("HKCU\\Software").create());
    EXPECT_FALSE(StoreIniFile("Nowhere\\Software\\A\\B").create());
}

TEST_F(StoreIniFileTest, SaveRefusesKeysCloseToTheRootAndWritesExactlyTheTree)
{
    UserGroup root;
    root.value("A")->setInt(1);
    // Only one component follows Software here, which is too few for saving although a file name
    // exists. kPath has two and is accepted.
    StoreIniFile shallow("HKCU\\Software\\Kestrelix");
    EXPECT_FALSE(shallow.save(root));
    EXPECT_FALSE(fs::exists(shallow.getFileName()));
    // Loading such a key works.
    writeFile(shallow.getFileName(), "[/]\nA=i:3\n");
    ASSERT_NE(shallow.load(), nullptr);
    EXPECT_FALSE(StoreIniFile("HKCU\\").save(root));

    StoreIniFile store(kPath);
    root.value("Old/Gone")->setInt(1);
    ASSERT_TRUE(store.save(root));
    // This tree lacks Old/Gone and gives A another type. Saving replaces the whole file and does
    // not merge, so the old group disappears and A becomes a text.
    UserGroup smaller;
    smaller.value("A")->setString("now a text");
    ASSERT_TRUE(store.save(smaller));
    EXPECT_EQ(contentOf(storeFile()), "[/]\nA=s:now a text\n");

    UserGroup deep;
    UserGroup* group = &deep;
    // Each call adds a child and steps into it, ending one level below the permitted depth.
    for (int i = 0; i <= StoreIniFile::kMaxDepth; ++i)
        group = group->group("g");
    EXPECT_FALSE(store.save(deep));
    // The refusal must come before the file is touched, so the previous save is still there in
    // full.
    EXPECT_EQ(contentOf(storeFile()), "[/]\nA=s:now a text\n");
}

TEST_F(StoreIniFileTest, AnUnreadableStoreIsNeitherLoadedNorReplaced)
{
    // Something exists at the path but cannot be read as a file. This has to count as a failed
    // load and not as a missing store, or save and create would try to replace it.
    fs::create_directories(storeFile());  // a folder where the file belongs
    StoreIniFile store(kPath);
    EXPECT_EQ(store.load(), nullptr);
    EXPECT_FALSE(store.save(UserGroup()));
    EXPECT_FALSE(store.create());
    EXPECT_TRUE(fs::is_directory(storeFile()));
}

TEST_F(StoreIniFileTest, ASaveWhoseRenameFailsLeavesTheOldFile)
{
    // Changing the immutable flag takes root rights. With it set, even root cannot replace the
    // file by a rename, while the folder still accepts a new temporary file, so the save gets as
    // far as its last step.
    if (::geteuid() != 0 || !KxTest::haveTool("chattr"))
        GTEST_SKIP() << "needs root and chattr to make the file immutable";
    UserGroup root;
    root.value("A")->setInt(1);
    StoreIniFile store(kPath);
    ASSERT_TRUE(store.save(root));
    const std::string before = contentOf(storeFile());
    const std::string quoted = KxTest::shellQuote(storeFile().string());
    if (KxTest::runCommand("chattr +i " + quoted).FExitCode != 0)
        GTEST_SKIP() << "the file system has no immutable flag";
    root.value("A")->setInt(2);
    // The result is kept and checked later so that the flag is cleared first; an immutable file
    // could not be deleted afterwards.
    const bool saved = store.save(root);
    (void)KxTest::runCommand("chattr -i " + quoted);
    EXPECT_FALSE(saved);
    EXPECT_EQ(contentOf(storeFile()), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(storeFile().parent_path()))
        names.push_back(entry.path().filename().string());
    // Exactly one entry may remain in the folder, so a temporary file of whatever name would be
    // noticed.
    EXPECT_EQ(names, std::vector<std::string>{"Kestrelix.ini"}) << "the temporary file is removed";
}

TEST_F(StoreIniFileTest, FilesMadeForTheUserARootProcessWorksForBelongToThatUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change owners";
    // The home is left empty, as the config folder of the fixture still decides where the file
    // goes.
    Platform::setDelegatedUser(Platform::DelegatedUser{65534, 65534, ""});
    UserGroup root;
    root.value("A")->setInt(1);
    ASSERT_TRUE(StoreIniFile(kPath).save(root));
    // The folders created on the way are checked along with the file: if they stayed with root,
    // the user could not add or replace files in them.
    for (const fs::path& path : {FFolder / "config", FFolder / "config/Vendor", storeFile()}) {
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, 65534u) << path;
        EXPECT_EQ(info.st_gid, 65534u) << path;
    }
}

}  // namespace
