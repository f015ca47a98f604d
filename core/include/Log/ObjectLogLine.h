#pragma once
// The log line under construction. It is built on the caller's stack (normally through the
// KX_LOG macros of "Log/Log.h"), receives its parts through operator<<, and hands itself to
// the process-wide sink when it is destroyed at the end of the statement.
//
// Joining rules: numbers, texts and described values are separated by nothing unless a
// key/value pair came before them, which leaves one space pending. Message texts have "[",
// "]" and "\" escaped. Manipulators (std::hex, std::setw, ...) stay in force for the line.

#include "Log/KeyValue.h"
#include "Log/Loggable.h"
#include "Log/ObjectDescriber.h"
#include "Log/ValueQuoter.h"

#include <iomanip>
#include <ios>
#include <sstream>
#include <string>
#include <string_view>

namespace Log
{

class ObjectLogLine : public Loggable
{
public:
    ObjectLogLine(const char* function, const char* file, int32_t line, int32_t level);
    /// Emits the line (see Log/GlobalDispatcher.h); never throws.
    ~ObjectLogLine() override;
    ObjectLogLine(const ObjectLogLine&) = delete;
    ObjectLogLine& operator=(const ObjectLogLine&) = delete;

    std::string context() const override { return FContextStream.str(); }
    std::string message() const override { return FMessageStream.str(); }

    /// "this=[Type: fields]" as the context; call once, before any message part.
    template <class T>
    ObjectLogLine& setContext(const T& object)
    {
        FContextStream << "this=";
        FCurrent = &FContextStream;
        {
            ObjectDescriber describer(FContextStream);
            describeObject(object, describer);
        }
        FCurrent = &FMessageStream;
        FPendingSeparator = false;
        return *this;
    }
    /// "this=[Global:]" as the context of a static or free function.
    ObjectLogLine& setGlobalContext();

    /// Writes a pending separator, then "name=". The caller writes the value next and then
    /// calls setPendingSeparator(); Log::kv does both.
    ObjectLogLine& key(std::string_view name);
    void setPendingSeparator() { FPendingSeparator = true; }

    ObjectLogLine& operator<<(std::string_view text);
    ObjectLogLine& operator<<(const std::string& text) { return *this << std::string_view(text); }
    /// A null pointer writes "<null>".
    ObjectLogLine& operator<<(const char* text);
    /// Wide texts are converted to UTF-8 (up to their first NUL); a null pointer writes "<null>".
    ObjectLogLine& operator<<(const std::wstring& text);
    ObjectLogLine& operator<<(const wchar_t* text);
    /// One character, as a one-character text.
    ObjectLogLine& operator<<(char character) { return *this << std::string_view(&character, 1); }
    /// "true" or "false".
    ObjectLogLine& operator<<(bool value) { return *this << (value ? "true" : "false"); }

    ObjectLogLine& operator<<(signed char value) { return writeNumber(static_cast<int>(value)); }
    ObjectLogLine& operator<<(unsigned char value) { return writeNumber(static_cast<unsigned>(value)); }
    ObjectLogLine& operator<<(short value) { return writeNumber(value); }
    ObjectLogLine& operator<<(unsigned short value) { return writeNumber(value); }
    ObjectLogLine& operator<<(int value) { return writeNumber(value); }
    ObjectLogLine& operator<<(unsigned value) { return writeNumber(value); }
    ObjectLogLine& operator<<(long value) { return writeNumber(value); }
    ObjectLogLine& operator<<(unsigned long value) { return writeNumber(value); }
    ObjectLogLine& operator<<(long long value) { return writeNumber(value); }
    ObjectLogLine& operator<<(unsigned long long value) { return writeNumber(value); }
    ObjectLogLine& operator<<(float value) { return writeNumber(value); }
    ObjectLogLine& operator<<(double value) { return writeNumber(value); }
    ObjectLogLine& operator<<(long double value) { return writeNumber(value); }

    /// Manipulators change the current stream's format and write nothing.
    ObjectLogLine& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        manipulator(*FCurrent);
        return *this;
    }
    ObjectLogLine& operator<<(decltype(std::setw(0)) manipulator) { return applyManipulator(manipulator); }
    ObjectLogLine& operator<<(decltype(std::setfill('0')) manipulator) { return applyManipulator(manipulator); }
    ObjectLogLine& operator<<(decltype(std::setprecision(0)) manipulator) { return applyManipulator(manipulator); }
    ObjectLogLine& operator<<(decltype(std::setbase(0)) manipulator) { return applyManipulator(manipulator); }

    template <class T>
    ObjectLogLine& operator<<(const KeyValue<T>& pair)
    {
        key(pair.FName);
        *this << pair.FValue;
        FPendingSeparator = true;
        return *this;
    }

    /// Any other value with a description (objects, enumerations, pointers, containers):
    /// its inline description, in the message stream's number format.
    template <class T>
        requires(Describable<T> && !std::is_arithmetic_v<T> && !std::is_convertible_v<const T&, std::string_view>)
    ObjectLogLine& operator<<(const T& value)
    {
        writeSeparator();
        ObjectDescriber describer(*FCurrent);
        describeValue(value, describer);
        return *this;
    }

private:
    void writeSeparator();

    template <class T>
    ObjectLogLine& writeNumber(T value)
    {
        writeSeparator();
        *FCurrent << value;
        return *this;
    }

    template <class M>
    ObjectLogLine& applyManipulator(const M& manipulator)
    {
        *FCurrent << manipulator;
        return *this;
    }

    bool FPendingSeparator = false;
    std::ostringstream FContextStream;
    std::ostringstream FMessageStream;
    std::ostringstream* FCurrent = &FMessageStream;
    ValueQuoter FQuoter{false};
};

}  // namespace Log
