#pragma once
// A native function that Lua code calls through a global name (LUA::LUAVM::registerCallback).

#include "LUA/Value.h"

#include <vector>

namespace LUA
{

class LUACallback
{
public:
    virtual ~LUACallback() = default;
    /// Called with the Lua arguments converted (numbers, numeric strings as vtInt or vtFloat;
    /// other strings as vtString; everything else vtNil). Its result is Lua's only return
    /// value. An exception is turned into a Lua error; it never crosses Lua's frames.
    virtual Value call(const std::vector<Value>& arguments) = 0;

protected:
    LUACallback() = default;
    LUACallback(const LUACallback&) = default;
    LUACallback& operator=(const LUACallback&) = default;
};

}  // namespace LUA
