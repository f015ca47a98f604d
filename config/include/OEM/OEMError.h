#pragma once
// The exception of a missing OEM group or value: an error of the OEM data, not of the program.

#include <stdexcept>
#include <string>

namespace OEM
{

class OEMError : public std::runtime_error
{
public:
    explicit OEMError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace OEM
