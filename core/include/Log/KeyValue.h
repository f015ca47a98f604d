#pragma once
// A key/value pair for log messages: `<< Log::kv("Begin", begin)` writes "Begin=<value>" and
// leaves a separator pending, so the next item starts after one space.

#include <string_view>

namespace Log
{

template <class T>
struct KeyValue
{
    std::string_view FName;
    const T& FValue;
};

/// The value is referenced, not copied: use the pair inside the log statement that makes it.
template <class T>
KeyValue<T> kv(std::string_view name, const T& value)
{
    return KeyValue<T>{name, value};
}

}  // namespace Log
