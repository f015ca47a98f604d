#pragma once
// The variable values one string id was evaluated with, oldest first.

#include "Translation/VariableSet.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace Translation
{

class SampleList
{
public:
    /// With a limit above 0, drops the oldest samples until at most that many are left.
    void trim(int32_t limit);
    /// Whether a sample holds exactly these variables (names and values).
    bool holds(const VariableSet& variables) const;
    /// Appends a copy (without parent) of the set's own variables.
    VariableSet& append(const VariableSet& variables);

    size_t size() const { return FSamples.size(); }
    const VariableSet* at(size_t index) const { return index < FSamples.size() ? &FSamples[index] : nullptr; }
    const std::deque<VariableSet>& samples() const { return FSamples; }

private:
    std::deque<VariableSet> FSamples;
};

}  // namespace Translation
