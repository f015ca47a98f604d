/*
 * Turns the two item state enums into fixed English words for display or logs.
 */
#include "QMApp/ItemStates.h"

namespace QMApp
{

std::string printItemRecoveryState(EItemRecoveryState state)
{
    switch (state) {
    case irsRecovering: return "Recovering";
    case irsRecovered: return "Recovered";
    case irsCanceled: return "Canceled";
    }
    // Reached by a value that no case names, such as 99 cast to the enum, which prints as "99".
    return std::to_string(static_cast<int32_t>(state));
}

std::string printItemImageState(EItemImageState state)
{
    switch (state) {
    case iisIdle: return "Idle";
    case iisGenerating: return "Generating";
    case iisUnsupported: return "Unsupported";
    case iisFailed: return "Failed";
    case iisLoaded: return "Loaded";
    }
    return std::to_string(static_cast<int32_t>(state));
}

}  // namespace QMApp
