#pragma once
// A value passed between Lua and a native callback.

#include <cstdint>
#include <string>

namespace LUA
{

enum EValueType : int32_t
{
    vtNil = 0,
    vtString = 1,
    vtInt = 2,
    vtFloat = 3,
};

/// Only the field that FValueType names carries meaning; the others stay empty or 0.
struct Value
{
    EValueType FValueType = vtNil;
    std::string FString;
    int32_t FInt = 0;
    float FFloat = 0.0f;

    static Value text(std::string value)
    {
        Value result;
        result.FValueType = vtString;
        result.FString = std::move(value);
        return result;
    }
    static Value integer(int32_t value)
    {
        Value result;
        result.FValueType = vtInt;
        result.FInt = value;
        return result;
    }
    static Value floating(float value)
    {
        Value result;
        result.FValueType = vtFloat;
        result.FFloat = value;
        return result;
    }
};

}  // namespace LUA
