#pragma once
// The recorded uses of string ids: which variables each id was looked up with.

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Translation
{

struct StringDefinition
{
    std::string FID;
    std::set<std::string> FVariables;

    /// A name already there is not added again.
    void addVariable(const std::string& name) { FVariables.insert(name); }
};

class TranslationDefinition
{
public:
    /// The definition of the id, or null.
    StringDefinition* find(const std::string& id) const;
    /// A new empty definition, or null when the id is present already.
    StringDefinition* add(const std::string& id);
    /// The definition of the id, added when absent.
    StringDefinition& obtain(const std::string& id);
    void remove(const std::string& id);
    /// Empties the set and puts every id into it.
    void ids(std::set<std::string>& out) const;
    void clear() { FDefinitions.clear(); }
    const std::map<std::string, std::unique_ptr<StringDefinition>>& definitions() const
    {
        return FDefinitions;
    }

private:
    std::map<std::string, std::unique_ptr<StringDefinition>> FDefinitions;
};

}  // namespace Translation
