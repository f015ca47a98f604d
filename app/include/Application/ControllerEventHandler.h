#pragma once
// A listener of the controller's notifications. Constructing one registers it with the
// process-wide controller, destroying it unregisters it; it can only exist while the controller
// does. Notifications run on the GUI thread.

#include <string>

namespace Application
{

class ControllerEventHandler
{
public:
    /// Registers the listener with the process-wide controller, which must exist.
    ControllerEventHandler();
    /// Removes the listener from the controller, when one exists.
    virtual ~ControllerEventHandler();
    ControllerEventHandler(const ControllerEventHandler&) = delete;
    ControllerEventHandler& operator=(const ControllerEventHandler&) = delete;

    virtual void oemLoaded() = 0;
    virtual void translationsChanged() = 0;
    virtual void configurationLoaded() = 0;
    virtual void notifyText(const std::string& text) = 0;
    /// A named key chord was completed.
    virtual void handleKeySequence(const std::string& name);
    /// A second start of the program woke this one.
    virtual void handleSignalFromSecondaryInstance();
    /// Every tick of the GUI controller's 50 ms timer.
    virtual void periodicUpdate() = 0;
};

}  // namespace Application
