/*
 * Keeps string definitions by id in a map that owns them, so the pointers handed out stay valid
 * until the definition is removed.
 */
#include "Translation/TranslationDefinition.h"

namespace Translation
{

StringDefinition* TranslationDefinition::find(const std::string& id) const
{
    const auto found = FDefinitions.find(id);
    return found != FDefinitions.end() ? found->second.get() : nullptr;
}

// Returns null for an id that already exists and leaves its definition alone.
StringDefinition* TranslationDefinition::add(const std::string& id)
{
    auto [position, inserted] = FDefinitions.try_emplace(id);
    if (!inserted)
        return nullptr;
    position->second = std::make_unique<StringDefinition>();
    position->second->FID = id;
    return position->second.get();
}

StringDefinition& TranslationDefinition::obtain(const std::string& id)
{
    if (StringDefinition* existing = find(id))
        return *existing;
    // The failed find guarantees that add inserts, so its result is not null here.
    return *add(id);
}

void TranslationDefinition::remove(const std::string& id)
{
    FDefinitions.erase(id);
}

void TranslationDefinition::ids(std::set<std::string>& out) const
{
    out.clear();
    for (const auto& entry : FDefinitions)
        out.insert(entry.first);
}

}  // namespace Translation
