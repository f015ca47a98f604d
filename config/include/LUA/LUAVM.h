#pragma once
// One Lua 5.1 state for the translation code: a sandbox that runs the translators'
// "functions.lua" and the code tokens of texts, and lets Lua call native callbacks.
//
// The sandbox opens only the base, string, table and math libraries: no os, io, package,
// debug or coroutine; no dofile, loadfile or newproxy; load and loadstring accept source text
// only (a chunk starting with "\27", Lua bytecode, is refused). Each run is bounded: a count
// hook ends it with a Lua error after kTokenInstructionLimit instructions (a code token or
// function call) or kSourceInstructionLimit (a whole source), where each call of a native
// callback counts as 10000 instructions (so one run makes at most a thousand of them when it
// has a token's limit), and the state's heap is
// capped at kHeapLimit bytes (an allocation past it fails as Lua's "not enough memory").
// pcall and xpcall cannot catch the end of a run that is over a limit, and string.rep checks
// the size of its result before it builds it.
//
// Nothing ever unwinds through Lua's C frames: every operation runs under a protected call,
// native callbacks have their C++ exceptions caught, and an error outside any protected call
// (which cannot happen by design) logs and aborts the process.

#include "LUA/LUACallback.h"
#include "LUA/Value.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct lua_State;

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class RandomAccessStream;
}

namespace LUA
{

struct LUAVMAccess;

class LUAVM
{
public:
    static constexpr uint64_t kTokenInstructionLimit = 10'000'000;
    static constexpr uint64_t kSourceInstructionLimit = 100'000'000;
    static constexpr uint64_t kHeapLimit = 64ull << 20;
    /// Sources longer than this are not read.
    static constexpr uint64_t kMaxSourceBytes = 16ull << 20;

    /// Opens the state; without one (isOpen false) every operation answers false.
    LUAVM();
    ~LUAVM();
    LUAVM(const LUAVM&) = delete;
    LUAVM& operator=(const LUAVM&) = delete;

    /// Closes the state and opens a new one; every callback is forgotten.
    void reset();
    bool isOpen() const { return FState != nullptr; }

    /// Runs a whole Lua source (text only) read from position 0 of the stream; globals it
    /// defines stay. An empty stream succeeds without doing anything. Errors are logged.
    bool loadCode(Utils::RandomAccessStream& stream);
    /// The same for a source in memory.
    bool loadCode(const std::string& source);

    /// Makes name a global Lua function that calls the callback (not owned; it must stay
    /// alive while registered). False when the name is registered already.
    bool registerCallback(LUACallback* callback, const std::string& name);
    /// Sets the global to nil and forgets the callback; false when it is not registered.
    bool unregisterCallback(const std::string& name);

    /// Runs code as the body of the global function oneShotFunction and gives what it returns
    /// as text (a string as it is, a number as Lua writes it, anything else empty). On a
    /// run-time error the text is Lua's error message and the answer false; when the code
    /// does not load, the text is empty.
    bool oneShotFunction(const std::string& code, std::string& result);

    /// Calls a global Lua function with text arguments and gives its first result as text
    /// (empty when it is neither a string nor a number).
    bool callFunction(const std::string& name, const std::vector<std::string>& arguments,
                      std::string& result);

    /// Bytes the state holds now, block headers included.
    uint64_t heapBytes() const { return FHeapBytes; }

    void describe(Log::ObjectDescriber& describer) const;

private:
    friend struct LUAVMAccess;

    void open();
    void close();

    lua_State* FState = nullptr;
    std::map<std::string, LUACallback*> FCallbacks;
    uint64_t FHeapBytes = 0;
    /// Instructions run by the outermost run in progress and its limit.
    uint64_t FInstructionsUsed = 0;
    uint64_t FInstructionLimit = 0;
    /// Runs in progress: a code token that calls a callback that runs code nests.
    int32_t FRunDepth = 0;
    /// Set when the run in progress went over its instruction limit or the heap cap (the
    /// message says which); nothing inside the run may go on. Cleared by the next run.
    const char* FAbortMessage = nullptr;
};

}  // namespace LUA
