#pragma once
// Short type names for object descriptions: "std::vector<int, std::allocator<int> >" becomes
// "vector<int>", "Utils::(anonymous namespace)::CPPTypeName" becomes "CPPTypeName".

#include <string>
#include <typeinfo>

namespace Utils
{

/// The compiler's readable form of a run-time type name ("Utils::Extent"); the raw name when
/// it cannot be demangled.
std::string demangledTypeName(const std::type_info& type);

/// Drops namespaces and class qualifiers, class keys, and the default arguments of standard
/// templates. A name it cannot parse comes back unchanged (and the cause is logged).
std::string reducedTypeName(const std::string& name);

}  // namespace Utils
