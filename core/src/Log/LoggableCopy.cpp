/*
 * Copies a log line by rendering its context and message to strings at once, so that neither needs
 * the original later.
 */
#include "Log/LoggableCopy.h"

namespace Log
{

LoggableCopy::LoggableCopy(const Loggable& other)
    : Loggable(other), FContext(other.context()), FMessage(other.message())
{
}

std::unique_ptr<LoggableCopy> makeLoggableCopy(const Loggable& other)
{
    return std::make_unique<LoggableCopy>(other);
}

}  // namespace Log
