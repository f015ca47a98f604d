/*
 * Saves group trees to XML, loads them again and checks both the tree and the exact bytes on disk.
 * Most tests build a tree in memory, hand it to a store bound to one file and compare either the
 * listing of the loaded tree or the file's text. The refusal tests run the other way: they fix the
 * file's content first and then require that a failed save or create leaves it untouched. A null
 * result from load can mean a damaged file or none at all, and only in the second case may create
 * succeed.
 */
#include "Configuration/StoreXMLFile.h"

#include "Configuration/Group.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

using UserGroup = Configuration::Group;
using Configuration::StoreXMLFile;
using StoreTest::contentOf;
using StoreTest::listing;
using StoreTest::writeFile;

namespace
{

namespace fs = std::filesystem;

using StoreXMLFileTest = StoreTest::StoreFolderTest;

TEST_F(StoreXMLFileTest, ATreeComesBackInDocumentOrderAndXmllintAcceptsTheFile)
{
    UserGroup root;
    root.value("Zeta")->setInt(-7);
    root.value("Alpha")->setString("caf\xC3\xA9 & <tag> \"quoted\" 'single'\nnext line = x");
    root.value("Window/Scale")->setFloat(0.1f);
    root.value("Window/Left")->setInt(12);
    // A value that was never given a type is left out of the file, so the listing below has no
    // line for it, while the empty groups after it are kept.
    root.value("Untyped");
    root.group("Window/Empty");
    root.group("\xC3\x84rger");
    StoreXMLFile store("~/stores/values.xml");
    // The "~" gives way to $HOME, and the double slash is part of the expected text; as a path it
    // counts as one.
    EXPECT_EQ(store.getFileName(), (FFolder / "home").string() + "//stores/values.xml");
    ASSERT_TRUE(store.save(root));
    std::unique_ptr<UserGroup> loaded = store.load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(listing(*loaded),
              "/\n"
              "/:Zeta=I:-7\n"
              "/:Alpha=S:caf\xC3\xA9 & <tag> \"quoted\" 'single'\nnext line = x\n"
              "/Window\n"
              "/Window:Scale=F:3dcccccd\n"
              "/Window:Left=I:12\n"
              "/Window/Empty\n"
              "/\xC3\x84rger\n");

    KX_REQUIRE_TOOL("xmllint");
    const KxTest::CommandResult lint = KxTest::runCommand("xmllint --noout " + KxTest::shellQuote(store.getFileName()));
    EXPECT_EQ(lint.FExitCode, 0) << lint.FOutput;
}

TEST_F(StoreXMLFileTest, ElementsAreNamedByTheirGroupsAndValues)
{
    UserGroup root;
    root.value("Window/Left")->setInt(3);
    const fs::path file = FFolder / "values.xml";
    ASSERT_TRUE(StoreXMLFile(file.string()).save(root));
    EXPECT_EQ(contentOf(file),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Config Type=\"Group\">\n"
              "    <Window Type=\"Group\">\n"
              "        <Left Type=\"Integer\" Value=\"3\"/>\n"
              "    </Window>\n"
              "</Config>\n");
}

TEST_F(StoreXMLFileTest, ADamagedFileLoadsNothingAndIsNeverSavedOver)
{
    // The faults are, in order: no type, an unknown type, no value, trailing characters after a
    // number, an empty number, a fault one group down, a root without its type, a tag left open
    // and an empty file.
    const char* const damaged[] = {
        "<Config Type=\"Group\"><A Value=\"1\"/></Config>",
        "<Config Type=\"Group\"><A Type=\"Double\" Value=\"1\"/></Config>",
        "<Config Type=\"Group\"><A Type=\"Integer\"/></Config>",
        "<Config Type=\"Group\"><A Type=\"Integer\" Value=\"1x\"/></Config>",
        "<Config Type=\"Group\"><A Type=\"Float\" Value=\"\"/></Config>",
        "<Config Type=\"Group\"><G Type=\"Group\"><A Type=\"String\"/></G></Config>",
        "<Config><A Type=\"Integer\" Value=\"1\"/></Config>",
        "<Config Type=\"Group\"><A Type=\"Integer\" Value=\"1\"></Config>",
        "",
    };
    const fs::path file = FFolder / "values.xml";
    for (const char* content : damaged) {
        SCOPED_TRACE(content);
        writeFile(file, content);
        StoreXMLFile store(file.string());
        EXPECT_EQ(store.load(), nullptr);
        EXPECT_FALSE(store.save(UserGroup()));
        EXPECT_FALSE(store.create());
        // Both refusals above must leave the bytes as they were, so that a damaged file can still
        // be repaired by hand.
        EXPECT_EQ(contentOf(file), content);
    }
}

TEST_F(StoreXMLFileTest, NamesThatCannotBeElementsAreRefusedBeforeWriting)
{
    const fs::path file = FFolder / "values.xml";
    StoreXMLFile store(file.string());
    ASSERT_TRUE(store.create());
    const std::string empty = contentOf(file);
    for (const char* name : {"2nd", "with space", "a<b", "-x"}) {
        UserGroup root;
        // "Ok/" puts the bad name one level down, so the check has to walk into the groups before
        // anything is written.
        root.value(std::string("Ok/") + name)->setInt(1);
        EXPECT_FALSE(store.save(root)) << name;
        UserGroup asGroup;
        asGroup.group(name);
        EXPECT_FALSE(store.save(asGroup)) << name;
    }
    EXPECT_EQ(contentOf(file), empty);
    UserGroup untyped;
    untyped.value("not an element");  // never written, so never refused
    EXPECT_TRUE(store.save(untyped));
}

TEST_F(StoreXMLFileTest, CreateMakesAnEmptyStoreOnlyWhenThereIsNone)
{
    const fs::path file = FFolder / "new/folder/values.xml";
    StoreXMLFile store(file.string());
    // A missing file loads as null too, but unlike a damaged one it does not stop create, which
    // also makes the folders "new/folder".
    EXPECT_EQ(store.load(), nullptr);
    ASSERT_TRUE(store.create());
    EXPECT_FALSE(store.create());
    std::unique_ptr<UserGroup> loaded = store.load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(listing(*loaded), "/\n");
}

}  // namespace
