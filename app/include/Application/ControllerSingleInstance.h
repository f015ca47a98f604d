#pragma once
// The single-instance guard of the controller: a signal from a second start reaches the
// process-wide controller, and the first instance leaves a note of where it runs, so that a
// second start on another display can tell its user where to look.

#include "Utils/SingleInstance.h"

#include <cstdint>
#include <string>

namespace Application
{

class ControllerSingleInstance : public Utils::SingleInstance
{
public:
    /// Where an instance shows its windows, as its note in the lock file says.
    struct Location
    {
        std::string FDisplay;         ///< $DISPLAY; empty when not set
        std::string FWaylandDisplay;  ///< $WAYLAND_DISPLAY; empty when not set
        std::string FHost;
        uint32_t FProcess = 0;

        /// This process.
        [[nodiscard]] static Location current();
        /// The note: one "name=value" line per field.
        [[nodiscard]] std::string toNote() const;
        /// Read back from a note; a field that is missing or does not read stays empty (0).
        [[nodiscard]] static Location fromNote(const std::string& note);
        /// The note named a display.
        [[nodiscard]] bool knowsDisplay() const { return !FDisplay.empty() || !FWaylandDisplay.empty(); }
        /// Both show their windows on one display of one host (":0" and ":0.1" are one X
        /// display, as are "unix:0" and ":0").
        [[nodiscard]] bool sameDisplayAs(const Location& other) const;
        /// The display as its user knows it: $DISPLAY, else the Wayland display.
        [[nodiscard]] std::string displayName() const { return FDisplay.empty() ? FWaylandDisplay : FDisplay; }
    };

    using Utils::SingleInstance::SingleInstance;

    /// Calls handleSignalFromSecondaryInstance of the process-wide controller.
    void signalReceived() override;
};

}  // namespace Application
