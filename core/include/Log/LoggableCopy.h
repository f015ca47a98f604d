#pragma once
// A finished log line kept for later: the record's fields plus its captured context and
// message texts, so that it formats exactly like the line it was taken from.

#include "Log/Loggable.h"

#include <memory>
#include <string>

namespace Log
{

class LoggableCopy : public Loggable
{
public:
    explicit LoggableCopy(const Loggable& other);

    std::string context() const override { return FContext; }
    std::string message() const override { return FMessage; }

private:
    std::string FContext;
    std::string FMessage;
};

/// Copies any record (its function and file pointers are copied as pointers).
std::unique_ptr<LoggableCopy> makeLoggableCopy(const Loggable& other);

}  // namespace Log
