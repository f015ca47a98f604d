/*
 * Collects one log line through chained calls and sends it from its destructor, so the line goes
 * out when the object's life ends. Text goes to the stream that FCurrent points at;
 * setGlobalContext() writes a fixed context and then points it at the message. A pending separator
 * becomes a single space before the next piece.
 */
#include "Log/ObjectLogLine.h"

#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Utils/UnicodeConversion.h"

namespace Log
{

ObjectLogLine::ObjectLogLine(const char* function, const char* file, int32_t line, int32_t level)
    : Loggable(function, file, line, level)
{
    // Numbers written after std::hex carry "0x".
    FMessageStream.setf(std::ios_base::showbase);
}

ObjectLogLine::~ObjectLogLine()
{
    // A cheap test without a lock that spares most of the work for unwanted lines; the sink's own
    // accepts() still has the last word.
    if (!FEnabled || FLevel < globalThreshold.load(std::memory_order_relaxed))
        return;
    // Destructors are noexcept by default, so an exception that got out would end the program.
    try
    {
        // The shared copy keeps the sink alive even if another thread replaces it meanwhile.
        const std::shared_ptr<LogDispatcher> sink = globalDispatcher();
        if (sink && sink->accepts(FLevel))
            sink->dispatch(*this);
    }
    catch (...)
    {
        // Logging never fails its caller; a line that cannot be written is dropped.
    }
}

ObjectLogLine& ObjectLogLine::setGlobalContext()
{
    FContextStream << "this=[Global:]";
    FCurrent = &FMessageStream;
    return *this;
}

ObjectLogLine& ObjectLogLine::key(std::string_view name)
{
    writeSeparator();
    // The key name is written as it is, without the quoting that text passed to operator<< goes
    // through.
    FCurrent->write(name.data(), static_cast<std::streamsize>(name.size()));
    FCurrent->put('=');
    return *this;
}

void ObjectLogLine::writeSeparator()
{
    if (FPendingSeparator)
    {
        FPendingSeparator = false;
        FCurrent->put(' ');
    }
}

ObjectLogLine& ObjectLogLine::operator<<(std::string_view text)
{
    // Returns before the separator is touched, so that it stays pending for the next piece that is
    // not empty.
    if (text.empty())
        return *this;
    if (FPendingSeparator)
    {
        FPendingSeparator = false;
        // Text that starts with a space brings its own separator, so " b" after "a" gives "a b"
        // with one space.
        if (text.front() != ' ')
            FCurrent->put(' ');
    }
    const std::string_view quoted = FQuoter.quote(text);
    FCurrent->write(quoted.data(), static_cast<std::streamsize>(quoted.size()));
    return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(const char* text)
{
    return *this << (text ? std::string_view(text) : std::string_view("<null>"));
}

ObjectLogLine& ObjectLogLine::operator<<(const std::wstring& text)
{
    return *this << Utils::wideToUTF8(text);
}

ObjectLogLine& ObjectLogLine::operator<<(const wchar_t* text)
{
    if (!text)
        return *this << "<null>";
    return *this << Utils::wideToUTF8(text);
}

}  // namespace Log
