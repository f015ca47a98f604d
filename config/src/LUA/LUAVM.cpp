#include "LUA/LUAVM.h"

#include "Log/Log.h"
#include "Memory/Allocator.h"
#include "Utils/RandomAccessStream.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

namespace LUA
{

namespace
{

/// The count hook runs after every this many instructions.
constexpr int kHookInterval = 1000;
/// What one callback call costs against a run's instruction limit, so that a loop of
/// callbacks (which run no Lua instructions of their own, yet may translate a text with code
/// of its own, some microseconds) is bounded too: a code token may call at most a thousand.
constexpr uint64_t kCallbackCost = 10000;
/// Every block of the state starts with a header that records its size; 16 bytes keep the
/// caller's bytes 16-byte aligned and the size field holds sizes above 4 GiB.
constexpr size_t kBlockHeader = 16;
constexpr const char* kLimitMessage = "instruction limit exceeded";
constexpr const char* kMemoryMessage = "not enough memory";
constexpr const char* kBytecodeMessage = "binary chunks are not accepted";

/// Registry key under which a callback's result waits until the dispatcher returns it.
char gStagedValueKey;

}  // namespace

/// The state's C callbacks, with access to the VM's fields.
struct LUAVMAccess
{
    static LUAVM* vmOf(lua_State* state)
    {
        void* userData = nullptr;
        lua_getallocf(state, &userData);
        return static_cast<LUAVM*>(userData);
    }

    /// Blocks never shrink: a smaller request keeps the block, so shrinking never fails (Lua
    /// assumes it cannot). Growth beyond the heap cap, or refused by the program's allocator,
    /// answers null, which Lua raises as a memory error.
    static void* allocate(void* userData, void* block, size_t /*oldSize*/, size_t newSize)
    {
        auto* vm = static_cast<LUAVM*>(userData);
        unsigned char* header = block ? static_cast<unsigned char*>(block) - kBlockHeader : nullptr;
        uint64_t oldCapacity = 0;
        if (header)
            std::memcpy(&oldCapacity, header + 8, sizeof oldCapacity);
        if (newSize == 0) {
            if (header) {
                vm->FHeapBytes -= oldCapacity + kBlockHeader;
                Memory::release(header);
            }
            return nullptr;
        }
        if (header && oldCapacity >= newSize)
            return block;
        const uint64_t heldWithout = vm->FHeapBytes - (header ? oldCapacity + kBlockHeader : 0);
        unsigned char* fresh = nullptr;
        if (newSize <= LUAVM::kHeapLimit && heldWithout + newSize + kBlockHeader <= LUAVM::kHeapLimit)
            fresh = static_cast<unsigned char*>(Memory::allocate(newSize + kBlockHeader));
        if (!fresh) {
            abortRun(vm, kMemoryMessage);
            return nullptr;
        }
        const uint64_t capacity = newSize;
        std::memset(fresh, 0, 8);
        std::memcpy(fresh + 8, &capacity, sizeof capacity);
        if (header) {
            std::memcpy(fresh + kBlockHeader, block, static_cast<size_t>(oldCapacity));
            Memory::release(header);
        }
        vm->FHeapBytes = heldWithout + capacity + kBlockHeader;
        return fresh + kBlockHeader;
    }

    /// Reached only by an error outside every protected call, which the VM never makes: a
    /// longjmp or throw from here would cross frames that cannot take it, so it stops.
    static int panic(lua_State* state)
    {
        const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "";
        KX_LOG_GLOBAL(Log::llError) << "Lua error outside a protected call: " << message;
        std::fprintf(stderr, "Lua panic: %s\n", message);
        std::abort();
    }

    /// Ends the run in progress for good: every later hook, pcall and callback of it raises.
    static void abortRun(LUAVM* vm, const char* message)
    {
        if (vm->FRunDepth > 0 && !vm->FAbortMessage)
            vm->FAbortMessage = message;
    }

    /// Counts instructions and callback calls against the run's limit; the message that ends
    /// the run, or null while it may go on.
    static const char* charge(LUAVM* vm, uint64_t instructions)
    {
        vm->FInstructionsUsed += instructions;
        if (vm->FInstructionsUsed > vm->FInstructionLimit)
            abortRun(vm, kLimitMessage);
        return vm->FAbortMessage;
    }

    static void countHook(lua_State* state, lua_Debug* /*debug*/)
    {
        if (const char* message = charge(vmOf(state), kHookInterval))
            luaL_error(state, "%s", message);
    }

    /// string.rep with the size of the result checked first: a result past the heap cap, or
    /// an empty string repeated without end, costs no time.
    static int safeRep(lua_State* state)
    {
        size_t length = 0;
        const char* text = luaL_checklstring(state, 1, &length);
        const lua_Number count = luaL_checknumber(state, 2);
        if (length == 0 || !(count >= 1)) {
            lua_pushliteral(state, "");
            return 1;
        }
        const lua_Number total = std::floor(count) * static_cast<lua_Number>(length);
        if (total > static_cast<lua_Number>(LUAVM::kHeapLimit / 2)) {
            abortRun(vmOf(state), kMemoryMessage);
            return luaL_error(state, "%s", kMemoryMessage);
        }
        const auto size = static_cast<size_t>(total);
        auto* buffer = static_cast<char*>(lua_newuserdata(state, size));
        std::memcpy(buffer, text, length);
        for (size_t filled = length; filled < size;) {
            const size_t piece = std::min(filled, size - filled);
            std::memcpy(buffer + filled, buffer, piece);
            filled += piece;
        }
        lua_pushlstring(state, buffer, size);
        return 1;
    }

    /// pcall and xpcall as the base library has them, except that the end of a run over its
    /// limit goes on to the outermost run instead of being caught.
    static int safePcall(lua_State* state)
    {
        luaL_checkany(state, 1);
        const int status = lua_pcall(state, lua_gettop(state) - 1, LUA_MULTRET, 0);
        if (status != 0 && vmOf(state)->FAbortMessage)
            return lua_error(state);
        lua_pushboolean(state, status == 0);
        lua_insert(state, 1);
        return lua_gettop(state);
    }

    /// The error handler of xpcall, around the caller's one. Lua runs a handler for an error
    /// raised by the count hook with hooks switched off, so the caller's handler is skipped
    /// once the run is over its limit: it could loop for ever.
    static int guardedHandler(lua_State* state)
    {
        if (vmOf(state)->FAbortMessage)
            return 1;
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 1);
        lua_call(state, lua_gettop(state) - 1, 1);
        return 1;
    }

    static int safeXpcall(lua_State* state)
    {
        luaL_checkany(state, 2);
        lua_settop(state, 2);
        lua_pushcclosure(state, guardedHandler, 1);
        lua_insert(state, 1);
        const int status = lua_pcall(state, 0, LUA_MULTRET, 1);
        if (status != 0 && vmOf(state)->FAbortMessage)
            return lua_error(state);
        lua_pushboolean(state, status == 0);
        lua_replace(state, 1);
        return lua_gettop(state);
    }

    /// Loads the chunk on top of a text check: nil and a message for bytecode or a syntax
    /// error, else the compiled function.
    static int loadText(lua_State* state, const char* text, size_t length, const char* chunkName)
    {
        int status = LUA_ERRSYNTAX;
        if (length > 0 && text[0] == LUA_SIGNATURE[0])
            lua_pushstring(state, kBytecodeMessage);
        else
            status = luaL_loadbuffer(state, text, length, chunkName);
        if (status == 0)
            return 1;
        lua_pushnil(state);
        lua_insert(state, -2);
        return 2;
    }

    static int safeLoadstring(lua_State* state)
    {
        size_t length = 0;
        const char* text = luaL_checklstring(state, 1, &length);
        const char* chunkName = luaL_optstring(state, 2, text);
        return loadText(state, text, length, chunkName);
    }

    /// load(reader [, chunkname]): the pieces the reader gives are joined first, so the
    /// whole chunk is checked before it is compiled.
    static int safeLoad(lua_State* state)
    {
        luaL_checktype(state, 1, LUA_TFUNCTION);
        const char* chunkName = luaL_optstring(state, 2, "=(load)");
        lua_settop(state, 2);
        luaL_Buffer buffer;
        luaL_buffinit(state, &buffer);
        for (;;) {
            lua_pushvalue(state, 1);
            lua_call(state, 0, 1);
            if (lua_isnil(state, -1)) {
                lua_pop(state, 1);
                break;
            }
            if (!lua_isstring(state, -1))
                return luaL_error(state, "reader function must return a string");
            if (lua_objlen(state, -1) == 0) {
                lua_pop(state, 1);
                break;
            }
            luaL_addvalue(&buffer);
        }
        luaL_pushresult(&buffer);
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        return loadText(state, text, length, chunkName);
    }

    static int openSandbox(lua_State* state)
    {
        static const luaL_Reg kLibraries[] = {
            {"", luaopen_base},
            {LUA_STRLIBNAME, luaopen_string},
            {LUA_TABLIBNAME, luaopen_table},
            {LUA_MATHLIBNAME, luaopen_math},
        };
        for (const luaL_Reg& library : kLibraries) {
            lua_pushcfunction(state, library.func);
            lua_pushstring(state, library.name);
            lua_call(state, 1, 0);
        }
        for (const char* name : {"dofile", "loadfile", "newproxy", "coroutine"}) {
            lua_pushnil(state);
            lua_setglobal(state, name);
        }
        static const luaL_Reg kReplacements[] = {
            {"load", safeLoad},
            {"loadstring", safeLoadstring},
            {"pcall", safePcall},
            {"xpcall", safeXpcall},
        };
        for (const luaL_Reg& replacement : kReplacements) {
            lua_pushcfunction(state, replacement.func);
            lua_setglobal(state, replacement.name);
        }
        lua_getglobal(state, LUA_STRLIBNAME);
        lua_pushcfunction(state, safeRep);
        lua_setfield(state, -2, "rep");
        lua_pop(state, 1);
        return 0;
    }

    /// Copies a string or number on the stack into text; other values give empty text.
    /// Converting a number may raise a Lua memory error: callers run under a protected call.
    static void copyText(lua_State* state, int index, std::string& text)
    {
        text.clear();
        const int type = lua_type(state, index);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            return;
        size_t length = 0;
        const char* bytes = lua_tolstring(state, index, &length);
        try {
            text.assign(bytes, length);
        }
        catch (...) {
            text.clear();
        }
    }

    /// The message of an error value for a log line, without touching Lua's heap.
    static std::string errorText(lua_State* state, int index)
    {
        if (lua_type(state, index) == LUA_TSTRING) {
            size_t length = 0;
            const char* bytes = lua_tolstring(state, index, &length);
            return std::string(bytes, length);
        }
        if (lua_type(state, index) == LUA_TNUMBER)
            return std::to_string(lua_tonumber(state, index));
        return std::string();
    }

    // ---- one-shot function ----------------------------------------------------------------

    struct OneShotCall
    {
        const char* FChunk = nullptr;
        size_t FLength = 0;
        std::string* FResult = nullptr;
        std::string* FError = nullptr;
        int FLoadStatus = 0;
        int FRunStatus = 0;
        int FCallStatus = 0;
    };

    static int runOneShot(lua_State* state)
    {
        auto* call = static_cast<OneShotCall*>(lua_touserdata(state, 1));
        lua_settop(state, 0);
        call->FLoadStatus = luaL_loadbuffer(state, call->FChunk, call->FLength, nullptr);
        if (call->FLoadStatus != 0) {
            copyText(state, -1, *call->FError);
            return 0;
        }
        call->FRunStatus = lua_pcall(state, 0, 0, 0);
        if (call->FRunStatus != 0) {
            copyText(state, -1, *call->FError);
            return 0;
        }
        lua_getglobal(state, "oneShotFunction");
        call->FCallStatus = lua_pcall(state, 0, 1, 0);
        copyText(state, -1, *call->FResult);
        return 0;
    }

    // ---- whole sources ----------------------------------------------------------------------

    struct SourceRun
    {
        const char* FSource = nullptr;
        size_t FLength = 0;
        std::string* FError = nullptr;
        int FLoadStatus = 0;
        int FRunStatus = 0;
    };

    static int runSource(lua_State* state)
    {
        auto* run = static_cast<SourceRun*>(lua_touserdata(state, 1));
        lua_settop(state, 0);
        run->FLoadStatus = luaL_loadbuffer(state, run->FSource, run->FLength, nullptr);
        if (run->FLoadStatus == 0)
            run->FRunStatus = lua_pcall(state, 0, 0, 0);
        if (run->FLoadStatus != 0 || run->FRunStatus != 0)
            copyText(state, -1, *run->FError);
        return 0;
    }

    // ---- function calls ---------------------------------------------------------------------

    struct FunctionCall
    {
        const std::string* FName = nullptr;
        const std::vector<std::string>* FArguments = nullptr;
        std::string* FResult = nullptr;
        int FStatus = 0;
    };

    static int runFunction(lua_State* state)
    {
        auto* call = static_cast<FunctionCall*>(lua_touserdata(state, 1));
        lua_settop(state, 0);
        lua_pushlstring(state, call->FName->data(), call->FName->size());
        lua_gettable(state, LUA_GLOBALSINDEX);
        const std::vector<std::string>& arguments = *call->FArguments;
        luaL_checkstack(state, static_cast<int>(std::min<size_t>(arguments.size(), 8000)) + 1,
                        "too many arguments");
        for (const std::string& argument : arguments)
            lua_pushlstring(state, argument.data(), argument.size());
        call->FStatus = lua_pcall(state, static_cast<int>(arguments.size()), 1, 0);
        copyText(state, -1, *call->FResult);
        return 0;
    }

    // ---- globals ----------------------------------------------------------------------------

    struct GlobalBinding
    {
        LUAVM* FVM = nullptr;
        const std::string* FName = nullptr;
        bool FBind = false;
    };

    static int bindGlobal(lua_State* state)
    {
        auto* binding = static_cast<GlobalBinding*>(lua_touserdata(state, 1));
        lua_settop(state, 0);
        lua_pushlstring(state, binding->FName->data(), binding->FName->size());
        if (binding->FBind) {
            lua_pushlightuserdata(state, binding->FVM);
            lua_pushvalue(state, 1);
            lua_pushcclosure(state, dispatch, 2);
        }
        else
            lua_pushnil(state);
        lua_settable(state, LUA_GLOBALSINDEX);
        return 0;
    }

    // ---- callbacks ------------------------------------------------------------------------

    /// A callback's outcome on its way to the registry slot.
    struct StagedValue
    {
        Value* FValue = nullptr;
        const std::string* FError = nullptr;
    };

    static int stageValue(lua_State* state)
    {
        auto* staged = static_cast<StagedValue*>(lua_touserdata(state, 1));
        lua_settop(state, 0);
        lua_pushlightuserdata(state, &gStagedValueKey);
        if (staged->FError)
            lua_pushlstring(state, staged->FError->data(), staged->FError->size());
        else if (staged->FValue->FValueType == vtInt)
            lua_pushnumber(state, staged->FValue->FInt);
        else if (staged->FValue->FValueType == vtFloat)
            lua_pushnumber(state, staged->FValue->FFloat);
        else if (staged->FValue->FValueType == vtString)
            lua_pushlstring(state, staged->FValue->FString.data(), staged->FValue->FString.size());
        else
            lua_pushnil(state);
        lua_rawset(state, LUA_REGISTRYINDEX);
        return 0;
    }

    static Value argumentValue(lua_State* state, int index)
    {
        const int type = lua_type(state, index);
        if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(state, index))) {
            const double x = lua_tonumber(state, index);
            const double whole = std::trunc(x);
            if (std::fabs(x - whole) < 0.01 && whole >= std::numeric_limits<int32_t>::min() &&
                whole <= std::numeric_limits<int32_t>::max())
                return Value::integer(static_cast<int32_t>(whole));
            return Value::floating(static_cast<float>(x));
        }
        if (type == LUA_TSTRING) {
            size_t length = 0;
            const char* bytes = lua_tolstring(state, index, &length);
            return Value::text(std::string(bytes, length));
        }
        return Value();
    }

    enum EDispatchOutcome
    {
        doValue,       ///< the result waits in the registry slot
        doError,       ///< an error message waits in the registry slot
        doLuaError,    ///< staging failed; Lua's error value is on top of the stack
    };

    /// Everything of a callback call that owns C++ objects. It returns before the Lua error
    /// (if any) is raised, so no destructor is skipped by Lua's longjmp.
    static EDispatchOutcome callCallback(lua_State* state)
    {
        LUAVM* vm = static_cast<LUAVM*>(lua_touserdata(state, lua_upvalueindex(1)));
        Value result;
        std::string error;
        try {
            if (const char* message = charge(vm, kCallbackCost)) {
                error = message;
            }
            else {
                size_t nameLength = 0;
                const char* name = lua_tolstring(state, lua_upvalueindex(2), &nameLength);
                const auto found = vm->FCallbacks.find(std::string(name, nameLength));
                if (found != vm->FCallbacks.end()) {
                    std::vector<Value> arguments;
                    const int count = lua_gettop(state);
                    arguments.reserve(static_cast<size_t>(count));
                    for (int index = 1; index <= count; ++index)
                        arguments.push_back(argumentValue(state, index));
                    result = found->second->call(arguments);
                }
                if (vm->FAbortMessage)
                    error = vm->FAbortMessage;
            }
        }
        catch (const std::exception& exception) {
            error = std::string("callback failed: ") + exception.what();
        }
        catch (...) {
            error = "callback failed";
        }
        StagedValue staged{&result, error.empty() ? nullptr : &error};
        if (lua_cpcall(state, stageValue, &staged) != 0)
            return doLuaError;
        return error.empty() ? doValue : doError;
    }

    static int dispatch(lua_State* state)
    {
        const EDispatchOutcome outcome = callCallback(state);
        if (outcome == doLuaError)
            return lua_error(state);
        // Taking the staged value back and clearing the slot allocates nothing.
        lua_pushlightuserdata(state, &gStagedValueKey);
        lua_rawget(state, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(state, &gStagedValueKey);
        lua_pushnil(state);
        lua_rawset(state, LUA_REGISTRYINDEX);
        if (outcome == doError)
            return lua_error(state);
        return 1;
    }

    /// Marks a run of Lua code: the outermost one sets the instruction limit; runs nested in
    /// it (code run by a callback) share what is left of it.
    class RunScope
    {
    public:
        RunScope(LUAVM& vm, uint64_t limit) : FVM(vm)
        {
            if (FVM.FRunDepth++ == 0) {
                FVM.FInstructionsUsed = 0;
                FVM.FInstructionLimit = limit;
                FVM.FAbortMessage = nullptr;
            }
        }
        ~RunScope() { --FVM.FRunDepth; }
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        LUAVM& FVM;
    };

    static int collectGarbage(lua_State* state)
    {
        lua_gc(state, LUA_GCRESTART, 0);
        lua_gc(state, LUA_GCCOLLECT, 0);
        return 0;
    }
};


LUAVM::LUAVM()
{
    open();
}

LUAVM::~LUAVM()
{
    close();
}

void LUAVM::open()
{
    FCallbacks.clear();
    FState = lua_newstate(&LUAVMAccess::allocate, this);
    if (!FState) {
        KX_LOG_THIS(Log::llError) << "Could not create a Lua state";
        return;
    }
    lua_atpanic(FState, &LUAVMAccess::panic);
    if (lua_cpcall(FState, &LUAVMAccess::openSandbox, nullptr) != 0) {
        KX_LOG_THIS(Log::llError) << "Could not open the Lua libraries: "
                                  << LUAVMAccess::errorText(FState, -1);
        close();
        return;
    }
    lua_sethook(FState, &LUAVMAccess::countHook, LUA_MASKCOUNT, kHookInterval);
}

void LUAVM::close()
{
    if (FState)
        lua_close(FState);
    FState = nullptr;
    FCallbacks.clear();
}

void LUAVM::reset()
{
    close();
    open();
}

bool LUAVM::loadCode(Utils::RandomAccessStream& stream)
{
    if (!FState)
        return false;
    const uint64_t size = stream.size();
    if (size == 0)
        return true;
    if (size == Utils::RandomAccessStream::kUnknownPosition || size > kMaxSourceBytes) {
        KX_LOG_THIS(Log::llError) << "Lua source too large or unreadable" << Log::kv("Size", size);
        return false;
    }
    std::string source(static_cast<size_t>(size), '\0');
    if (stream.seek(0, Utils::swBegin) != 0 ||
        stream.read(source.data(), static_cast<uint32_t>(size)) != size) {
        KX_LOG_THIS(Log::llError) << "Could not read the Lua source";
        return false;
    }
    return loadCode(source);
}

bool LUAVM::loadCode(const std::string& source)
{
    if (!FState)
        return false;
    if (source.empty())
        return true;
    KX_LOG_THIS(Log::llDebug) << "Loading lua source.";
    if (source[0] == LUA_SIGNATURE[0]) {
        KX_LOG_THIS(Log::llError) << "Error loading lua buffer: " << Log::kv("Error", kBytecodeMessage);
        return false;
    }
    std::string error;
    LUAVMAccess::SourceRun run{source.data(), source.size(), &error};
    int status = 0;
    {
        LUAVMAccess::RunScope scope(*this, kSourceInstructionLimit);
        status = lua_cpcall(FState, &LUAVMAccess::runSource, &run);
    }
    const int top = lua_gettop(FState);
    if (status != 0)
        error = LUAVMAccess::errorText(FState, -1);
    lua_settop(FState, top - (status != 0 ? 1 : 0));
    if (status != 0 || run.FLoadStatus != 0 || run.FRunStatus != 0) {
        const bool loading = status == 0 && run.FLoadStatus != 0;
        KX_LOG_THIS(Log::llError) << (loading ? "Error loading lua buffer: " : "Error executing lua buffer: ")
                                  << Log::kv("Error", error);
        if (FRunDepth == 0)
            lua_cpcall(FState, &LUAVMAccess::collectGarbage, nullptr);
        return false;
    }
    return true;
}

bool LUAVM::registerCallback(LUACallback* callback, const std::string& name)
{
    if (!FState || !callback || FCallbacks.count(name) != 0)
        return false;
    LUAVMAccess::GlobalBinding binding{this, &name, true};
    if (lua_cpcall(FState, &LUAVMAccess::bindGlobal, &binding) != 0) {
        KX_LOG_THIS(Log::llError) << "Could not register the callback " << name << ": "
                                  << LUAVMAccess::errorText(FState, -1);
        lua_pop(FState, 1);
        return false;
    }
    FCallbacks.emplace(name, callback);
    return true;
}

bool LUAVM::unregisterCallback(const std::string& name)
{
    if (!FState || FCallbacks.count(name) == 0)
        return false;
    FCallbacks.erase(name);
    LUAVMAccess::GlobalBinding binding{this, &name, false};
    if (lua_cpcall(FState, &LUAVMAccess::bindGlobal, &binding) != 0) {
        lua_pop(FState, 1);
        return false;
    }
    return true;
}

bool LUAVM::oneShotFunction(const std::string& code, std::string& result)
{
    result.clear();
    if (!FState)
        return false;
    std::string funcDef;
    funcDef.reserve(code.size() + 40);
    funcDef.append("function oneShotFunction()\n").append(code).append("\nend\n");
    std::string error;
    LUAVMAccess::OneShotCall call{funcDef.data(), funcDef.size(), &result, &error};
    const int top = lua_gettop(FState);
    int status = 0;
    {
        LUAVMAccess::RunScope scope(*this, kTokenInstructionLimit);
        status = lua_cpcall(FState, &LUAVMAccess::runOneShot, &call);
    }
    if (status != 0) {
        // A memory error while converting the result: the run failed as a whole.
        result = LUAVMAccess::errorText(FState, -1);
        call.FCallStatus = status;
    }
    lua_settop(FState, top);
    bool ok = true;
    if (call.FLoadStatus != 0) {
        KX_LOG_THIS(Log::llError) << "Error loading lua buffer " << Log::kv("Error", error)
                                  << Log::kv("FuncDef", funcDef);
        result.clear();
        ok = false;
    }
    else if (call.FRunStatus != 0) {
        KX_LOG_THIS(Log::llError) << "Error executing lua buffer " << Log::kv("Error", error)
                                  << Log::kv("FuncDef", funcDef);
        result.clear();
        ok = false;
    }
    else if (call.FCallStatus != 0) {
        KX_LOG_THIS(Log::llError) << "Lua result " << Log::kv("Err", call.FCallStatus)
                                  << Log::kv("RetVal", result) << Log::kv("FuncDef", funcDef);
        ok = false;
    }
    if (!ok && FRunDepth == 0)
        lua_cpcall(FState, &LUAVMAccess::collectGarbage, nullptr);
    lua_settop(FState, top);
    return ok;
}

bool LUAVM::callFunction(const std::string& name, const std::vector<std::string>& arguments,
                         std::string& result)
{
    result.clear();
    if (!FState)
        return false;
    LUAVMAccess::FunctionCall call{&name, &arguments, &result};
    const int top = lua_gettop(FState);
    int status = 0;
    {
        LUAVMAccess::RunScope scope(*this, kTokenInstructionLimit);
        status = lua_cpcall(FState, &LUAVMAccess::runFunction, &call);
    }
    lua_settop(FState, top);
    if (status != 0 || call.FStatus != 0) {
        if (FRunDepth == 0)
            lua_cpcall(FState, &LUAVMAccess::collectGarbage, nullptr);
        lua_settop(FState, top);
        return false;
    }
    return true;
}

void LUAVM::describe(Log::ObjectDescriber& describer) const
{
    std::vector<std::string> names;
    for (const auto& entry : FCallbacks)
        names.push_back(entry.first);
    describer.field("FCallbacks", names);
    describer.field("FHeapBytes", FHeapBytes);
}

}  // namespace LUA
