/*
 * Writes an analyzer state to a log describer as a word; a value outside the three cases is
 * written as its number.
 */
#include "FileSystems/ELayoutAnalyzerState.h"

#include "Log/ObjectDescriber.h"

namespace FileSystems
{

void describe(ELayoutAnalyzerState state, Log::ObjectDescriber& describer)
{
    switch (state) {
    case lasIdle: describer.value("Idle"); return;
    case lasRunning: describer.value("Running"); return;
    case lasDone: describer.value("Done"); return;
    }
    describer.number(uint32_t(state));
}

}  // namespace FileSystems
