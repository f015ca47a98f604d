#pragma once
// Data linked into the program file itself (the default OEM block). Each program that links
// the application library provides the definition: Kestrelix links the block the build packs
// from app/data/Kestrelix.oem.txt; test programs link their own, so they can swap it.

#include <cstdint>
#include <span>
#include <string_view>

namespace Application
{

/// The bytes of the program's resource of that name ("OEM"); empty when it has none.
std::span<const uint8_t> programResource(std::string_view name);

/// The default OEM block packed at build time (in the kx_default_data library).
std::span<const uint8_t> defaultOEMBlock();

}  // namespace Application
