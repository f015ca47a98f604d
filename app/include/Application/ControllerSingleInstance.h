#pragma once
// The single-instance guard of the controller: a signal from a second start reaches the
// process-wide controller.

#include "Utils/SingleInstance.h"

namespace Application
{

class ControllerSingleInstance : public Utils::SingleInstance
{
public:
    using Utils::SingleInstance::SingleInstance;

    /// Calls handleSignalFromSecondaryInstance of the process-wide controller.
    void signalReceived() override;
};

}  // namespace Application
