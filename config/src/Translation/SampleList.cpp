/*
 * Keeps samples of variable sets in order of arrival, so that trimming drops the oldest first.
 */
#include "Translation/SampleList.h"

namespace Translation
{

void SampleList::trim(int32_t limit)
{
    // Zero or less means no limit, not an empty list.
    if (limit <= 0)
        return;
    while (FSamples.size() > static_cast<size_t>(limit))
        FSamples.pop_front();
}

bool SampleList::holds(const VariableSet& variables) const
{
    for (const VariableSet& sample : FSamples)
        if (sample.variables() == variables.variables())
            return true;
    return false;
}

VariableSet& SampleList::append(const VariableSet& variables)
{
    VariableSet& copy = FSamples.emplace_back(variables);
    // The stored copy must not keep the parent of the set it was made from.
    copy.setParent(nullptr);
    return copy;
}

}  // namespace Translation
