#pragma once
// The case pair table and the two maps built from it (private to the case functions and
// their tests).

#include <cstdint>
#include <unordered_map>

namespace Utils
{

struct CasePair
{
    uint32_t FCode;
    uint32_t FMapped;
};

/// The pairs in file order, ended by a pair whose first member is 0.
extern const CasePair kCasePairs[];

using CaseMap = std::unordered_map<uint32_t, uint32_t>;

/// The built maps (building them first when needed).
const CaseMap& lowerCaseMap();
const CaseMap& upperCaseMap();

}  // namespace Utils
