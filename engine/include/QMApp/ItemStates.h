#pragma once
// The states of a scan result item: of its bytes, and of its thumbnail and preview.

#include <cstdint>
#include <string>

namespace QMApp
{

enum EItemRecoveryState : int32_t
{
    irsRecovering = 0,  ///< bytes still being copied
    irsRecovered = 1,   ///< work file complete
    irsCanceled = 2,    ///< the engine gave the file up
};

enum EItemImageState : int32_t
{
    iisIdle = 0,         ///< nothing requested, or the result was dropped
    iisGenerating = 1,   ///< requested
    iisUnsupported = 2,
    iisFailed = 3,
    iisLoaded = 4,       ///< the bitmap is there
};

/// "Recovering", "Recovered", "Canceled"; any other value as its decimal number.
std::string printItemRecoveryState(EItemRecoveryState state);
/// "Idle", "Generating", "Unsupported", "Failed", "Loaded"; any other value as its number.
std::string printItemImageState(EItemImageState state);

}  // namespace QMApp
