/*
 * Drives the Lua sandbox through its public calls and pins what a caller gets back: result texts,
 * error messages, log lines, time bounds and heap use. Tests run many snippets on one VM, so they
 * also check that a failed or aborted chunk leaves the state able to run the next one. Two
 * callback classes play the host side: one keeps its arguments and returns a chosen value, the
 * other throws.
 */
#include "LUA/LUAVM.h"

#include "KxTest/LogCapture.h"
#include "Utils/PointerRandomAccessStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace
{

using Clock = std::chrono::steady_clock;

// A hang would run far past this bound. How fast each case really ends (within a second) is
// measured by bench_TranslateBench, not here: a loaded machine slows the heap growth cases.
constexpr int64_t kSandboxMilliseconds = 30000;

// Looks for a part of a message, so a test can give the fixed start of a log line and leave open
// what follows it.
bool anyLineContains(const KxLogTest::ScopedCapture& capture, const std::string& text)
{
    for (const auto& line : capture.lines())
        if (line->message().find(text) != std::string::npos)
            return true;
    return false;
}

// Each call replaces FArguments, so a test sees the latest call only. FResult can be changed
// between calls to try other return types on the same registration.
class RecordingCallback : public LUA::LUACallback
{
public:
    LUA::Value call(const std::vector<LUA::Value>& arguments) override
    {
        FArguments = arguments;
        return FResult;
    }
    std::vector<LUA::Value> FArguments;
    LUA::Value FResult = LUA::Value::text("answer");
};

class ThrowingCallback : public LUA::LUACallback
{
public:
    LUA::Value call(const std::vector<LUA::Value>&) override { throw std::runtime_error("boom"); }
};

}  // namespace

// Strings and numbers come back as text. A chunk that returns nothing, a boolean or a table still
// succeeds, but with an empty result, so the return value alone does not tell whether there was
// text.
TEST(LUAVM, OneShotFunctionGivesTheReturnedValueAsText)
{
    struct Case
    {
        const char* FCode;
        const char* FExpected;
        bool FOk;
    };
    const Case cases[] = {
        {"return 40+2", "42", true},
        {"return string.rep('ab', 2)", "abab", true},
        {"x = 1", "", true},
        {"return true", "", true},
        {"return {}", "", true},
        {"return 0.5", "0.5", true},
        {"return 'a\\0b'", "", true},  // checked below: the NUL byte survives
        {"return math.floor(7.9) .. table.concat({'x', 'y'})", "7xy", true},
    };
    LUA::LUAVM vm;
    for (const Case& c : cases) {
        // Starting with a leftover text shows that the call overwrites the result even where an
        // empty one is expected.
        std::string result = "stale";
        EXPECT_EQ(vm.oneShotFunction(c.FCode, result), c.FOk) << c.FCode;
        // FExpected is a C string and would end at the zero byte, so this case is recognised by
        // the escape in its code and compared with a string of explicit length 3.
        if (std::string(c.FCode).find("\\0") != std::string::npos)
            EXPECT_EQ(result, std::string("a\0b", 3));
        else
            EXPECT_EQ(result, c.FExpected) << c.FCode;
    }
}

TEST(LUAVM, ErrorsGiveLuaMessageOrEmptyTextAndAreLogged)
{
    LUA::LUAVM vm;
    KxLogTest::ScopedCapture capture;
    std::string result;
    // An error while running puts Lua's own message into the result as well as into the log.
    EXPECT_FALSE(vm.oneShotFunction("return nil + 1", result));
    EXPECT_NE(result.find("attempt to perform arithmetic"), std::string::npos) << result;
    EXPECT_TRUE(anyLineContains(capture, "Lua result"));

    // Code that does not compile leaves the result empty, and the reason is found only in the log.
    EXPECT_FALSE(vm.oneShotFunction("return (", result));
    EXPECT_EQ(result, "");
    EXPECT_TRUE(anyLineContains(capture, "Error loading lua buffer "));

    // The state stays usable afterwards.
    EXPECT_TRUE(vm.oneShotFunction("return 1", result));
    EXPECT_EQ(result, "1");
}

// Every case must end with an error text, and the process lives on.
TEST(LUAVM, SandboxEndsForbiddenOrEndlessCodeWithAnError)
{
    struct Case
    {
        const char* FName;
        const char* FCode;
        const char* FMessagePart;
    };
    // The first cases reach for libraries or functions that the sandbox does not offer, and the
    // error has to name the missing one. The pcall and xpcall cases sit in endless loops on
    // purpose: if a protected call could swallow the limit error, the outer loop would simply go
    // on. In the case of the repeated empty string the first part has the length 0 and must not
    // loop 2^52 times; the error comes from the 1e10 bytes asked for after it.
    const Case cases[] = {
        {"os.execute", "return os.execute('touch /tmp/kx-lua-escape')", "os"},
        {"io.open", "return io.open('/etc/passwd'):read('*a')", "io"},
        {"require", "return require('os')", "require"},
        {"dofile", "return dofile('/etc/passwd')", "dofile"},
        {"loadfile", "return loadfile('/etc/passwd')", "loadfile"},
        {"debug", "return debug.getinfo(1)", "debug"},
        {"package", "return package.loadlib('libc.so.6', 'system')", "package"},
        {"coroutine", "return coroutine.create(print)", "coroutine"},
        {"bytecode loadstring",
         "local f = assert(loadstring(string.dump(function() return 1 end))) return f()",
         "binary chunks"},
        {"bytecode load",
         "local s = string.dump(function() return 1 end) local done = false "
         "local f = assert(load(function() if done then return nil end done = true return s end)) "
         "return f()",
         "binary chunks"},
        {"huge string", "return string.rep('x', 2^30)", "not enough memory"},
        {"growing table", "local t = {} for i = 1, 1e9 do t[i] = i end return #t", ""},
        {"endless loop", "while true do end", "instruction limit"},
        {"endless tail calls", "local function f() return f() end return f()", "instruction limit"},
        {"endless recursion", "local function f() return 1 + f() end return f()", "stack overflow"},
        {"pcall cannot hide the limit",
         "while true do pcall(function() while true do end end) end", "instruction limit"},
        {"xpcall cannot hide the limit",
         "while true do xpcall(function() while true do end end, function(e) return e end) end",
         "instruction limit"},
        {"pcall around memory", "while true do pcall(string.rep, 'x', 2^30) end", "not enough memory"},
        {"pcall around table growth",
         "while true do pcall(function() local t = {} for i = 1, 1e9 do t[i] = i end end) end",
         "not enough memory"},
        {"empty string repeated", "return #string.rep('', 2^52) .. string.rep('x', 1e10)",
         "not enough memory"},
        {"error handler loops", "return xpcall(error, function() while true do end end)", "instruction limit"},
        {"handler of the limit error loops",
         "return xpcall(function() while true do end end, function() while true do end end)",
         "instruction limit"},
    };
    LUA::LUAVM vm;
    for (const Case& c : cases) {
        // A fresh string for each case, so a message found below cannot be left over from the case
        // before.
        std::string result;
        const auto start = Clock::now();
        EXPECT_FALSE(vm.oneShotFunction(c.FCode, result)) << c.FName;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(elapsed.count(), kSandboxMilliseconds) << c.FName;
        EXPECT_FALSE(result.empty()) << c.FName;
        EXPECT_NE(result.find(c.FMessagePart), std::string::npos) << c.FName << ": " << result;
        // The VM is shared by the whole table, so memory that one case failed to give back would
        // count against the limit in the cases after it.
        EXPECT_LE(vm.heapBytes(), LUA::LUAVM::kHeapLimit) << c.FName;
    }
    // After all of that the state still runs code.
    std::string result;
    EXPECT_TRUE(vm.oneShotFunction("return string.rep('y', 3)", result));
    EXPECT_EQ(result, "yyy");
    // The file would exist if the os.execute case had really run its command. One left in /tmp by
    // anything else makes this fail too.
    EXPECT_FALSE(std::ifstream("/tmp/kx-lua-escape").good());
}

TEST(LUAVM, LoadCodeRunsTextSourcesAndRefusesBytecode)
{
    LUA::LUAVM vm;
    KxLogTest::ScopedCapture capture;
    const std::string source = "function greet(name) return 'Hello ' .. name end\n";
    Utils::PointerRandomAccessStream stream(source.data(), source.size());
    EXPECT_TRUE(vm.loadCode(stream));
    std::string result;
    // What loadCode defines stays in the state as globals, so later one-shot code and callFunction
    // both find it.
    EXPECT_TRUE(vm.oneShotFunction("return greet('World')", result));
    EXPECT_EQ(result, "Hello World");
    EXPECT_TRUE(vm.callFunction("greet", {"you"}, result));
    EXPECT_EQ(result, "Hello you");
    EXPECT_FALSE(vm.callFunction("missing", {}, result));

    // The pointer is valid but the length is 0: an empty source counts as a chunk that loads and
    // does nothing.
    Utils::PointerRandomAccessStream empty(source.data(), 0);
    EXPECT_TRUE(vm.loadCode(empty));

    // An escape byte followed by Lua is the signature that opens a precompiled Lua chunk. The
    // refusal is logged as a loading error, before anything runs.
    EXPECT_FALSE(vm.loadCode(std::string("\x1bLua\x51", 5)));
    EXPECT_TRUE(anyLineContains(capture, "Error loading lua buffer: "));

    // The first source fails to compile. The second compiles and then raises an error while its
    // top level runs, which is logged under the other message.
    EXPECT_FALSE(vm.loadCode("function broken( return end"));
    EXPECT_FALSE(vm.loadCode("error('at load time')"));
    EXPECT_TRUE(anyLineContains(capture, "Error executing lua buffer: "));

    // The instruction limit must hold while a source is being loaded, too. No heap growth is
    // involved, so the bound is tighter than the one for the sandbox table; the cast drops
    // fractions, so anything below 10 full seconds passes.
    const auto start = Clock::now();
    EXPECT_FALSE(vm.loadCode("while true do end"));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 10);
    // Earlier definitions stay.
    EXPECT_TRUE(vm.oneShotFunction("return greet('again')", result));
    EXPECT_EQ(result, "Hello again");
}

TEST(LUAVM, CallbacksConvertArgumentsAndResults)
{
    LUA::LUAVM vm;
    RecordingCallback callback;
    ASSERT_TRUE(vm.registerCallback(&callback, "probe"));
    RecordingCallback second;
    // A name that is taken is refused, and the first callback keeps it: the arguments checked
    // below arrive there.
    EXPECT_FALSE(vm.registerCallback(&second, "probe"));

    std::string result;
    ASSERT_TRUE(vm.oneShotFunction("return probe(2.999, 3.005, '12', 'abc', nil, {}, true, -4)", result));
    EXPECT_EQ(result, "answer");
    ASSERT_EQ(callback.FArguments.size(), 8u);
    // The distance to the nearest whole number does not decide the type. 2.999 is only 0.001 below
    // 3 and stays a float, while 3.005 is 0.005 above 3 and arrives as the integer 3.
    EXPECT_EQ(callback.FArguments[0].FValueType, LUA::vtFloat);
    EXPECT_FLOAT_EQ(callback.FArguments[0].FFloat, 2.999f);
    EXPECT_EQ(callback.FArguments[1].FValueType, LUA::vtInt);
    EXPECT_EQ(callback.FArguments[1].FInt, 3);
    // A string that reads as a number is passed as that number; other text stays a string.
    EXPECT_EQ(callback.FArguments[2].FValueType, LUA::vtInt);
    EXPECT_EQ(callback.FArguments[2].FInt, 12);
    EXPECT_EQ(callback.FArguments[3].FValueType, LUA::vtString);
    EXPECT_EQ(callback.FArguments[3].FString, "abc");
    // Positions 4 to 6 are nil, the table and true. Tables and booleans have no type of their own
    // here, so they reach the callback as nil but still take up their place.
    for (size_t i = 4; i < 7; ++i)
        EXPECT_EQ(callback.FArguments[i].FValueType, LUA::vtNil) << i;
    EXPECT_EQ(callback.FArguments[7].FInt, -4);

    const std::pair<LUA::Value, const char*> results[] = {
        {LUA::Value::integer(7), "7"},
        {LUA::Value::floating(0.5f), "0.5"},
        {LUA::Value(), "nil"},
        {LUA::Value::text(std::string("a\0b", 3)), "string"},
    };
    for (const auto& [value, expected] : results) {
        callback.FResult = value;
        // Returning nil directly would give an empty text that says nothing about its type, so the
        // chunk returns the type name for anything but a number.
        ASSERT_TRUE(vm.oneShotFunction("local v = probe() if type(v) == 'number' then return v end "
                                       "return type(v)",
                                       result));
        EXPECT_EQ(result, expected);
    }

    ASSERT_TRUE(vm.unregisterCallback("probe"));
    EXPECT_FALSE(vm.unregisterCallback("probe"));
    // After the removal the name is an ordinary undefined global, so calling it gives Lua's own
    // error about a nil value.
    EXPECT_FALSE(vm.oneShotFunction("return probe()", result));
    EXPECT_NE(result.find("nil value"), std::string::npos) << result;
}

TEST(LUAVM, CallbackExceptionsBecomeLuaErrors)
{
    LUA::LUAVM vm;
    ThrowingCallback callback;
    ASSERT_TRUE(vm.registerCallback(&callback, "fails"));
    std::string result;
    // The C++ exception must not escape through the interpreter: its text turns up in a Lua error
    // and the call returns false.
    EXPECT_FALSE(vm.oneShotFunction("return fails('x')", result));
    EXPECT_NE(result.find("boom"), std::string::npos) << result;
    // Unlike the sandbox limits, an error from a callback can be caught by pcall. The chunk then
    // succeeds and returns false followed by the message.
    EXPECT_TRUE(vm.oneShotFunction("local ok, e = pcall(fails) return tostring(ok) .. ' ' .. e", result));
    EXPECT_NE(result.find("false"), std::string::npos) << result;
}

TEST(LUAVM, ResetForgetsDefinitionsAndCallbacks)
{
    LUA::LUAVM vm;
    RecordingCallback callback;
    ASSERT_TRUE(vm.loadCode("function f() return 1 end"));
    ASSERT_TRUE(vm.registerCallback(&callback, "probe"));
    vm.reset();
    std::string result;
    EXPECT_FALSE(vm.oneShotFunction("return f()", result));
    // Registering the same name again would be refused if the reset had kept the old entry, so
    // success shows that it is gone.
    EXPECT_TRUE(vm.registerCallback(&callback, "probe"));
}
