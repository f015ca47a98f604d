#pragma once
// The exception that readers throw when a data view cannot supply bytes they need. It ends one
// parse or recognition step: the component that started the step catches it.

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{

/// Thrown by value; deliberately not derived from std::exception, so that code catching
/// program errors does not swallow missing data by accident.
struct DataAccessError
{
    uint64_t offset = 0;  ///< offset of the failed request, in the coordinates of the view asked
    uint32_t length = 0;  ///< bytes requested

    /// Offset and Length, for the log line of whoever catches it.
    void describe(Log::ObjectDescriber& describer) const;
};

}  // namespace Utils
