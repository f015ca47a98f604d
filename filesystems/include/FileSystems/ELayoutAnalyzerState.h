#pragma once
// The states of the layout analyzer and of the volume analyzer.

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

enum ELayoutAnalyzerState : uint32_t
{
    lasIdle = 0,     ///< constructed or reset; options may be changed
    lasRunning = 1,  ///< started; step does work
    lasDone = 2,     ///< every sector handled; the results are final
};

/// "Idle", "Running", "Done", or the number for another value.
void describe(ELayoutAnalyzerState state, Log::ObjectDescriber& describer);

}  // namespace FileSystems
