// libFuzzer target: translation texts tokenized and evaluated with a fixed variable set, in a
// manager whose Lua sandbox has "functions.lua"-style definitions and the "expand" callback.
//
//   build-fuzz/fuzz/fuzz_TokenFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=10 token-corpus/
//
// Every input is one string "F" of the built-in English translation (beside a few fixed ones
// it may refer to); each code token may run its full instruction budget, so inputs with more
// than a few code tokens are skipped to keep the runs short.

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Translation/TranslationManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

constexpr size_t kMaxCodeTokens = 4;

struct Harness
{
    Harness()
    {
        (void)FManager.startup(std::string("/nonexistent-kx-fuzz-folder"), true);
        (void)FManager.selectEnglish();
        FEnglish = FManager.findTranslation("en");
        (void)FEnglish->setString("Plain", "plain text");
        (void)FEnglish->setString("Hello", "Hello $(Name)!");
        (void)FEnglish->setString("Self", "<$[Self]>");
        (void)FEnglish->setString("Code", "${return $(Name) .. #Vars}");
        (void)FEnglish->setString("Refers", "[$[F]]");
        FManager.FGlobalVariables.set("Product", "Kestrelix");
        FVariables.set("Name", "Wor\"ld\n]]");
        FVariables.set("Count", "3");
        FVariables.set("Empty", "");
        FVariables.set("Prefix", "Na");
    }

    Translation::TranslationManager FManager{nullptr};
    Translation::Translation* FEnglish = nullptr;
    Translation::VariableSet FVariables;
};

size_t countCodeTokens(const std::string& text)
{
    size_t count = 0;
    for (size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 2))
        ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    static Harness harness;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (countCodeTokens(text) > kMaxCodeTokens)
        return 0;
    if (harness.FEnglish->setString("F", text)) {
        (void)harness.FManager.translate("F", harness.FVariables);
        (void)harness.FManager.translate("Refers", harness.FVariables);
    }
    // The result ring keeps the last results alive; flush it so that one large result does
    // not stay from run to run.
    for (size_t i = 0; i < Translation::TranslationManager::kResultRingSize; ++i)
        (void)harness.FManager.translate("Plain", harness.FVariables);
    return 0;
}
