// The program's own resources: the default OEM block packed at build time.
#include "Application/ProgramResource.h"

namespace Application
{

std::span<const uint8_t> programResource(std::string_view name)
{
    return name == "OEM" ? defaultOEMBlock() : std::span<const uint8_t>();
}

}  // namespace Application
