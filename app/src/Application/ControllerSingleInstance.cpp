/*
 * Describes where an instance runs and carries that description between processes as a small text
 * note. The first instance writes current() through toNote(); a later start reads it with
 * fromNote() and compares it with its own location by sameDisplayAs(). Signals from a later start
 * are handed to the controller, if there is one.
 */
#include "Application/ControllerSingleInstance.h"

#include "Application/Controller.h"
#include "Platform/Locale.h"
#include "Platform/Thread.h"
#include "Utils/StringUtils.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace Application
{
namespace
{

/// A value as one line of a note: control characters become blanks.
std::string lineOf(std::string line)
{
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return line;
}

/// An X display without its screen number and with "unix" as no host: "unix:0.1" is ":0".
std::string xDisplayKey(std::string display)
{
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return display;
    // The search starts at the colon, so dots in a host name survive: "my.host:10.0" becomes
    // "my.host:10".
    if (const size_t dot = display.find('.', colon); dot != std::string::npos)
        display.resize(dot);
    if (display.compare(0, colon, "unix") == 0)
        display.erase(0, colon);
    return display;
}

}  // namespace

void ControllerSingleInstance::signalReceived()
{
    if (Controller* controller = Controller::instance())
        controller->handleSignalFromSecondaryInstance();
}

ControllerSingleInstance::Location ControllerSingleInstance::Location::current()
{
    Location location;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    location.FDisplay = display ? display : "";
    location.FWaylandDisplay = wayland ? wayland : "";
    location.FHost = Platform::hostName();
    location.FProcess = Platform::processId();
    return location;
}

std::string ControllerSingleInstance::Location::toNote() const
{
    // lineOf keeps a line break inside a value from starting a new line, which fromNote would read
    // as a separate field.
    return "display=" + lineOf(FDisplay) + "\nwayland=" + lineOf(FWaylandDisplay) + "\nhost=" + lineOf(FHost) +
           "\nprocess=" + std::to_string(FProcess) + "\n";
}

ControllerSingleInstance::Location ControllerSingleInstance::Location::fromNote(const std::string& note)
{
    // Fields missing from the note keep their defaults, and lines with unknown names or without
    // "=" are skipped. An empty note thus gives a location without a known display.
    Location location;
    std::vector<std::string> lines;
    Utils::split(note, "\n", lines);
    for (const std::string& line : lines) {
        // Only the first "=" separates, so a value may contain further ones.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (name == "display")
            location.FDisplay = value;
        else if (name == "wayland")
            location.FWaylandDisplay = value;
        else if (name == "host")
            location.FHost = value;
        else if (name == "process") {
            uint32_t process = 0;
            const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), process);
            // The whole value must be a number that fits 32 bits. "12x" or an empty value leaves
            // the process at its default.
            if (error == std::errc() && at == value.data() + value.size())
                location.FProcess = process;
        }
    }
    return location;
}

bool ControllerSingleInstance::Location::sameDisplayAs(const Location& other) const
{
    // Two unknown displays do not count as the same one. The host is compared too, because a name
    // like ":0" can exist on every machine.
    return knowsDisplay() && FHost == other.FHost && xDisplayKey(FDisplay) == xDisplayKey(other.FDisplay) &&
           FWaylandDisplay == other.FWaylandDisplay;
}

}  // namespace Application
