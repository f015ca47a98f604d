#include "Translation/VariableSet.h"

namespace Translation
{

void VariableSet::set(const std::string& name, const std::string& value)
{
    FVariables.emplace(name, value);
}

void VariableSet::set(const std::string& name, const char* value)
{
    FVariables.emplace(name, value ? value : "");
}

void VariableSet::set(const std::string& name, int32_t value)
{
    FVariables.emplace(name, std::to_string(value));
}

void VariableSet::set(const std::string& name, uint32_t value)
{
    FVariables.emplace(name, std::to_string(value));
}

void VariableSet::set(const std::string& name, uint64_t value)
{
    FVariables.emplace(name, std::to_string(value));
}

void VariableSet::set(const std::string& name, bool value)
{
    FVariables.emplace(name, value ? "true" : "false");
}

const std::string* VariableSet::find(const std::string& name) const
{
    const auto it = FVariables.find(name);
    return it != FVariables.end() ? &it->second : nullptr;
}

}  // namespace Translation
