#pragma once
// A named key chord registered on the GUI controller ("Options" is Ctrl+O).

#include <string>
#include <vector>

namespace Application
{

struct KeySequence
{
    /// Modifier bits of the chord's keys.
    enum EModifier : int
    {
        kmAlt = 1,
        kmControl = 2,
        kmShift = 4,
        kmMeta = 8,
    };

    int FModifiers = 0;
    std::string FName;
    /// wx key codes in the order they are pressed.
    std::vector<int> FKeyCodes;
    /// How many of the key codes have been matched so far.
    int FProgress = 0;
};

}  // namespace Application
