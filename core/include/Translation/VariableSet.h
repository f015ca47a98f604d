#pragma once
// A set of named text variables that the translation system substitutes into visible texts.

#include <cstdint>
#include <map>
#include <string>

namespace Translation
{

class VariableSet
{
public:
    /// Adds the value under the name unless the name is already in the set (the first value
    /// stays). Numbers are stored as decimal text, a bool as "true" or "false".
    void set(const std::string& name, const std::string& value);
    void set(const std::string& name, const char* value);
    void set(const std::string& name, int32_t value);
    void set(const std::string& name, uint32_t value);
    void set(const std::string& name, uint64_t value);
    void set(const std::string& name, bool value);

    /// The value under the name, or null when there is none.
    const std::string* find(const std::string& name) const;
    const std::map<std::string, std::string>& variables() const { return FVariables; }

private:
    std::map<std::string, std::string> FVariables;
};

}  // namespace Translation
