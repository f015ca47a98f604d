#pragma once
// A set of named text variables that the translation system substitutes into visible texts.

#include <cstdint>
#include <map>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class Time;
}

namespace Translation
{

/// Variables by name (byte order), with an optional parent set that lookups search after this
/// one. A copy shares the parent pointer; the parent is not owned and must outlive the set.
class VariableSet
{
public:
    VariableSet() = default;
    explicit VariableSet(const VariableSet* parent) : FParent(parent) {}

    const VariableSet* parent() const { return FParent; }
    void setParent(const VariableSet* parent) { FParent = parent; }

    /// Adds the value under the name unless the name is already in this set's own variables
    /// (the first value stays). Numbers are stored as decimal text, a bool as "true" or
    /// "false".
    void set(const std::string& name, const std::string& value);
    void set(const std::string& name, const char* value);
    void set(const std::string& name, int32_t value);
    void set(const std::string& name, int64_t value);
    void set(const std::string& name, uint32_t value);
    void set(const std::string& name, uint64_t value);
    void set(const std::string& name, bool value);

    /// Stores the value under the name, replacing an earlier one of this set.
    void assign(const std::string& name, const std::string& value);
    void assign(const std::string& name, const char* value);
    void assign(const std::string& name, int32_t value);
    void assign(const std::string& name, int64_t value);

    /// The value of the first set along the parent chain (this one first) that holds the
    /// name; one shared empty text when none does.
    const std::string& get(const std::string& name) const;
    /// Whether this set or one along its parent chain holds the name.
    bool contains(const std::string& name) const;
    /// The value as get finds it, or null when no set along the chain holds the name.
    const std::string* lookup(const std::string& name) const;

    /// The value under the name in this set's own variables, or null when there is none.
    const std::string* find(const std::string& name) const;
    const std::map<std::string, std::string>& variables() const { return FVariables; }
    bool empty() const { return FVariables.empty(); }
    void clear() { FVariables.clear(); }

    /// Adds (with set) prefix + Year, Month (1-12), Day, Hour, Minute, Second, WeekDay
    /// ("Sun".."Sat"), TimeStamp (whole seconds since 1970 UTC), Time (the user's time of day
    /// without seconds), DateShort and DateLong (the user's short and long date). The time is
    /// split in the local zone when local is set, else in UTC.
    void addDateTime(const std::string& prefix, const Utils::Time& time, bool local);

    /// Appends the Lua text that declares this set's own variables (not its parents'):
    /// "Vars = { }", then per variable in name order "local <name> = <value>;" and
    /// "Vars.<name> = <value>;", each line ended by a line feed. A value is written bare only
    /// when it is a plain decimal number; every other value becomes a Lua string literal, so
    /// no value can change what the code does.
    void appendLuaPrologue(std::string& out) const;

    void describe(Log::ObjectDescriber& describer) const;

private:
    /// A parent chain longer than this is cut there, so a cycle cannot hang a lookup.
    static constexpr int32_t kMaxParentDepth = 64;

    const VariableSet* FParent = nullptr;
    std::map<std::string, std::string> FVariables;
};

}  // namespace Translation
