/*
 * Runs texts with the forms $(variable), ${code} and $[string ID] through the tokenizer and checks
 * the tree they parse to and the text they expand to. The fixture starts a manager with an empty
 * English translation; a test stores texts there with setString and reads the result through
 * translate, which also takes the variables. Parsing and expansion fail differently: a malformed
 * text yields no token at all, while an unknown name or a runaway reference leaves a marker inside
 * the result.
 */
#include "Translation/Token.h"

#include "Translation/TranslationManager.h"
#include "TranslationTestSupport.h"

#include <gtest/gtest.h>

/// A manager with one empty translation "en" that the tests fill with setString.
class TokenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder does not exist, so start-up succeeds only because the second argument asks
        // for a built-in English translation. The pointer below can be fetched only after this.
        ASSERT_TRUE(FManager.startup(std::string("/nonexistent-kx-folder"), true));
        ASSERT_TRUE(FManager.setLanguage("en"));
        FTranslation = FManager.findTranslation("en");
        FVariables.set("Name", "World");
        FVariables.set("Prefix", "Na");
    }

    // Overwrites the string "T" on each call and returns a copy, because translate hands out a
    // reference to a slot that later calls reuse.
    std::string evaluate(const std::string& text)
    {
        EXPECT_TRUE(FTranslation->setString("T", text)) << text;
        return FManager.translate("T", FVariables);
    }

    Translation::TranslationManager FManager{nullptr};
    Translation::Translation* FTranslation = nullptr;
    Translation::VariableSet FVariables;
};

TEST_F(TokenTest, FormsExpandAndOtherCharactersStayLiteral)
{
    // Inner forms expand first: $(Prefix) gives "Na", so "$($(Prefix)me)" looks up "Name" and
    // yields "World". Code ends at the first "}" that closes it, which is why "${return {1}}"
    // leaves a "}" behind as text.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello $(Name)!", "Hello World!"},
        {"$($(Prefix)me)", "World"},
        {"$(Unknown)", "[UDV:Unknown]"},
        {"$()", "[UDV:]"},
        {"Cost: $5", "Cost: $5"},
        {"a) b] c}", "a) b] c}"},
        {"$$(Name)$", "$World$"},
        {"", ""},
        {"${return 1+1}", "2"},
        {"${return {1}}", "}"},
        {"$[Missing] here", "[UDS:Missing] here"},
        {"${return $(Name) .. '!'}", "World!"},
        {"${return $[Other]}", "other text"},
        {"${return ${return 6*7} + 1}", "43"},
    };
    ASSERT_TRUE(FTranslation->setString("Other", "other text"));
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(evaluate(text), expected) << text;
}

TEST_F(TokenTest, MalformedTextsDoNotTokenize)
{
    // In the last two texts the inner form is closed and the outer one is not.
    for (const char* text : {"$(Name", "abc${", "$[x", "$($(a)", "${ ${ }"})
        EXPECT_EQ(Translation::tokenize(FTranslation, text), nullptr) << text;

    // Nesting is bounded: 64 levels parse, 65 fail like an unclosed form.
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "$(";
        text += "x";
        for (int i = 0; i < levels; ++i)
            text += ")";
        return text;
    };
    EXPECT_NE(Translation::tokenize(FTranslation, nested(64)), nullptr);
    EXPECT_EQ(Translation::tokenize(FTranslation, nested(65)), nullptr);
    // The limit has to stop the descent itself; a parser that first went down 100000 levels would
    // exhaust the call stack.
    EXPECT_EQ(Translation::tokenize(FTranslation, nested(100000)), nullptr);
}

TEST_F(TokenTest, TreeShapes)
{
    const auto kindOf = [this](const char* text) {
        // Dereferences the token at once, so only well-formed texts may be passed.
        return Translation::tokenize(FTranslation, text)->kind();
    };
    EXPECT_EQ(kindOf(""), Translation::Token::tkLiteral);
    EXPECT_EQ(kindOf("plain"), Translation::Token::tkLiteral);
    EXPECT_EQ(kindOf("$(a)"), Translation::Token::tkVariable);
    EXPECT_EQ(kindOf("${a}"), Translation::Token::tkCode);
    EXPECT_EQ(kindOf("$[a]"), Translation::Token::tkStringID);
    // A container appears when a text has more than one piece; a lone form is returned without
    // one.
    EXPECT_EQ(kindOf("x$(a)"), Translation::Token::tkContainer);
}

TEST_F(TokenTest, RecursionIsCutWithMarkers)
{
    ASSERT_TRUE(FTranslation->setString("A", "<$[A]>"));
    EXPECT_EQ(FManager.translate("A", FVariables), "<[RECURSION ERROR #1]>");
    ASSERT_TRUE(FTranslation->setString("B", "b$[C]"));
    ASSERT_TRUE(FTranslation->setString("C", "c$[B]"));
    // B expands C, and C refers back to B, which is still open: the marker replaces that reference
    // and the text around it stays.
    EXPECT_EQ(FManager.translate("B", FVariables), "bc[RECURSION ERROR #1]");

    // A chain of distinct ids, each referring to the next: the 52nd is cut.
    for (int i = 1; i <= 60; ++i)
        ASSERT_TRUE(FTranslation->setString(KxTranslationTest::numbered("S", i), "$[" + KxTranslationTest::numbered("S", i + 1) + "]"));
    ASSERT_TRUE(FTranslation->setString("S61", "end"));
    EXPECT_EQ(FManager.translate("S1", FVariables), "[RECURSION ERROR #2]");
    // S1 to S51 are 51 ids, the longest chain that still expands.
    ASSERT_TRUE(FTranslation->setString("S51", "end"));
    EXPECT_EQ(FManager.translate("S1", FVariables), "end");
}

TEST_F(TokenTest, VariablesComeFromTheCallerItsParentsThenTheGlobals)
{
    Translation::VariableSet parent;
    parent.set("Inherited", "from parent");
    parent.set("Shadowed", "parent");
    Translation::VariableSet child(&parent);
    child.set("Shadowed", "child");
    FManager.FGlobalVariables.set("Global", "from globals");
    FManager.FGlobalVariables.set("Shadowed", "global");
    ASSERT_TRUE(FTranslation->setString("T", "$(Inherited)|$(Shadowed)|$(Global)"));
    // The child set wins over its parent, and both win over the globals.
    EXPECT_EQ(FManager.translate("T", child), "from parent|child|from globals");
    // Code sees the same through the prologue's locals; the caller's set hides the globals.
    ASSERT_TRUE(FTranslation->setString("Code", "${return Global .. ' ' .. Shadowed .. ' ' .. Vars.Shadowed}"));
    EXPECT_EQ(FManager.translate("Code", child), "from globals child child");
}
