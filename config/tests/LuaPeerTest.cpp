// Side by side with the stock Lua 5.1 interpreter: a code token inside the sandbox must give
// the same text as the same function run as a plain chunk by lua5.1.

#include "Translation/TranslationManager.h"

#include "TranslationTestSupport.h"

#include <gtest/gtest.h>

namespace KxTranslationTest
{

TEST(LuaPeer, CodeTokensMatchTheStockInterpreter)
{
    KX_REQUIRE_TOOL("lua5.1");
    const fs::path folder = folderWith("peer", {"lng/en.lng"});
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.selectEnglish());
    Translation::Translation& english = *manager.findTranslation("en");

    Translation::VariableSet variables;
    variables.set("Count", "3");
    variables.set("Price", "-12.25");
    // Mixes quotes, a newline, a backslash, a zero byte, control characters, UTF-8 and a lone
    // 0xff, which are the bytes most likely to be changed by quoting. The length is sizeof less 1,
    // so the inner zero byte is kept and only the terminator is dropped.
    static const char kName[] = "O'Brien \"Jr\"\n\\\0end\x01\x7f\xc3\xa9\xff";
    variables.set("Name", std::string(kName, sizeof kName - 1));
    variables.set("Exponent", "1e3");

    const char* codes[] = {
        "return 40+2",
        "return 1/3",
        "return 2^53 + 0.5",
        "return Count * Price",
        "return Exponent .. '|' .. type(Exponent)",
        "return Name",
        "return #Name .. ':' .. Name:byte(-1)",
        "return string.format('%q', Name)",
        "return string.rep('ab', Count, '-')",
        "return string.rep('ab', 3)",
        "return (string.gsub(Name, '%c', '?'))",
        "local t = Vars t[1] = 'a' t[2] = Count return table.concat(t, ',')",
        "return math.floor(Price) .. ' ' .. math.max(1, Count)",
        "local ok, e = pcall(error, 'x') return tostring(ok) .. e",
        "return select('#', xpcall(function() return 1, 2 end, print))",
        "return tostring(nil) .. tostring(true)",
        "return Vars.Count + Vars.Price",
        "return (loadstring('return 7'))()",
        "return string.upper(Name)",
    };
    for (const char* code : codes) {
        // Codes must not contain "}", which would end the token early.
        ASSERT_EQ(std::string(code).find('}'), std::string::npos) << code;
        ASSERT_TRUE(english.setString("T", std::string("${") + code + "}"));
        const std::string ours = manager.translate("T", variables);

        // Rebuilds the one-shot function as a plain script: the global variables come first, then
        // those of the call, then the code, all in one function body so that the code can use them
        // as in the sandbox.
        std::string chunk = "function oneShotFunction()\n";
        manager.FGlobalVariables.appendLuaPrologue(chunk);
        variables.appendLuaPrologue(chunk);
        chunk += code;
        // Only strings and numbers are printed, as other types give no text in the sandbox either.
        // io.write adds no newline, so the outputs can be compared exactly.
        chunk += "\nend\nlocal r = oneShotFunction()\n"
                 "if type(r) == 'string' or type(r) == 'number' then io.write(r) end\n";
        // Going through a file keeps the quotes and odd bytes of the chunk away from the shell.
        const fs::path script = folder / "chunk.lua";
        writeFile(script, chunk);
        const auto peer = KxTest::runCommand("lua5.1 " + KxTest::shellQuote(script.string()));
        ASSERT_EQ(peer.FExitCode, 0) << code << ": " << peer.FOutput;
        EXPECT_EQ(ours, peer.FOutput) << code;
    }
}

}  // namespace KxTranslationTest
