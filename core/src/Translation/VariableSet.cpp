/*
 * Stores named values as text, for lookup or for output as Lua source. Numbers and flags become
 * text on entry, so one string map serves them all. The lookups get and contains go on through the
 * chain of parent sets, nearest first, while appendLuaPrologue and describe use this set's own
 * values alone.
 */
#include "Translation/VariableSet.h"

#include "Log/ObjectDescriber.h"
#include "Platform/Locale.h"
#include "Translation/LuaText.h"
#include "Utils/Time.h"

namespace Translation
{

// Keeps the first value: emplace does nothing when the name exists, so set("A", 1) and then
// set("A", 2) leaves "1". Use assign to replace.
void VariableSet::set(const std::string& name, const std::string& value)
{
    FVariables.emplace(name, value);
}

// Without this overload a string literal would convert to bool before std::string and be stored as
// "true". Null becomes an empty text.
void VariableSet::set(const std::string& name, const char* value)
{
    FVariables.emplace(name, value ? value : "");
}

void VariableSet::set(const std::string& name, int32_t value)
{
    FVariables.emplace(name, std::to_string(value));
}

void VariableSet::set(const std::string& name, int64_t value)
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

void VariableSet::assign(const std::string& name, const std::string& value)
{
    FVariables.insert_or_assign(name, value);
}

void VariableSet::assign(const std::string& name, const char* value)
{
    FVariables.insert_or_assign(name, value ? value : "");
}

void VariableSet::assign(const std::string& name, int32_t value)
{
    FVariables.insert_or_assign(name, std::to_string(value));
}

void VariableSet::assign(const std::string& name, int64_t value)
{
    FVariables.insert_or_assign(name, std::to_string(value));
}

const std::string& VariableSet::get(const std::string& name) const
{
    // Static, so the reference returned for a missing name outlives the call. An empty variable
    // looks the same; contains tells them apart.
    static const std::string empty;
    const std::string* value = lookup(name);
    return value ? *value : empty;
}

bool VariableSet::contains(const std::string& name) const
{
    return lookup(name) != nullptr;
}

const std::string* VariableSet::lookup(const std::string& name) const
{
    const VariableSet* set = this;
    // The limit counts this set as the first, and ends the walk even if the parents form a cycle.
    for (int32_t depth = 0; set && depth < kMaxParentDepth; ++depth, set = set->FParent)
        if (const std::string* value = set->find(name))
            return value;
    return nullptr;
}

const std::string* VariableSet::find(const std::string& name) const
{
    const auto it = FVariables.find(name);
    return it != FVariables.end() ? &it->second : nullptr;
}

// Goes through set, so names already present keep their values. The month is shifted from 0-based
// to 1-based, and TimeStamp is in whole seconds whatever local says: 1500000 microseconds give 1.
void VariableSet::addDateTime(const std::string& prefix, const Utils::Time& time, bool local)
{
    static const char* const kWeekDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const Utils::DateTimeFields fields = local ? time.toLocal() : time.toUTC();
    set(prefix + "Year", fields.year);
    set(prefix + "Month", fields.month + 1);
    set(prefix + "Day", fields.day);
    set(prefix + "Hour", fields.hour);
    set(prefix + "Minute", fields.minute);
    set(prefix + "Second", fields.second);
    set(prefix + "WeekDay", fields.weekday >= 0 && fields.weekday < 7 ? kWeekDays[fields.weekday] : "");
    set(prefix + "TimeStamp", static_cast<uint64_t>(time.unixTimeUS() / 1000000));
    set(prefix + "Time", Platform::formatLocalized(fields, Platform::lfTimeWithoutSeconds));
    set(prefix + "DateLong", Platform::formatLocalized(fields, Platform::lfDateLong));
    set(prefix + "DateShort", Platform::formatLocalized(fields, Platform::lfDateShort));
}

void VariableSet::appendLuaPrologue(std::string& out) const
{
    out += "Vars = { }\n";
    std::string value;
    for (const auto& [name, text] : FVariables) {
        value.clear();
        // Plain decimals become Lua numbers and the rest string literals, so a stored bool reaches
        // Lua as a string.
        if (isPlainDecimal(text))
            value = text;
        else
            appendLuaStringLiteral(value, text);
        out.append("local ").append(name).append(" = ").append(value).append(";\n");
        out.append("Vars.").append(name).append(" = ").append(value).append(";\n");
    }
}

void VariableSet::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FVars", FVariables);
}

}  // namespace Translation
