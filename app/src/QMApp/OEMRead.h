#pragma once
// How the controller layers read typed OEM values: a bool only from a bool, an integer only
// from an integer (-1 otherwise), a text only from a text (empty otherwise).

#include "OEM/Group.h"
#include "OEM/TypedValue.h"
#include "OEM/Value.h"

#include <cstdint>
#include <string>

namespace QMApp::OEMRead
{

inline bool boolOf(const OEM::Value& value)
{
    return value.getValue().kind() == OEM::vkBool && value.getValue().asBool();
}

inline int32_t intOf(const OEM::Value& value)
{
    return value.getValue().kind() == OEM::vkInt32 ? value.getValue().asInt32() : -1;
}

inline const std::string& textOf(const OEM::Value& value) { return value.getValue().asString(); }

/// The bool at the path, or fallback when the tree has no value there.
inline bool optionalBool(const OEM::Group& root, const std::string& path, bool fallback)
{
    return root.hasValue(path) ? boolOf(root.value(path)) : fallback;
}

/// The text at the path, empty when the tree has no value there.
inline std::string optionalText(const OEM::Group& root, const std::string& path)
{
    return root.hasValue(path) ? textOf(root.value(path)) : std::string();
}

}  // namespace QMApp::OEMRead
