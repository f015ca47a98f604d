#pragma once
// Layout descriptions write an unknown (all ones) position as the text "Invalid".

#include "Log/ObjectDescriber.h"

#include <cstdint>
#include <string_view>

namespace ContentRecognition
{

inline void describeKnown(Log::ObjectDescriber& describer, std::string_view name, uint64_t value)
{
    if (value == ~uint64_t(0))
        describer.field(name, "Invalid");
    else
        describer.field(name, value);
}

}  // namespace ContentRecognition
