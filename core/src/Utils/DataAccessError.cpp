/*
 * Reports the error's offset and length as named fields to a describer.
 */
#include "Utils/DataAccessError.h"

#include "Log/ObjectDescriber.h"

namespace Utils
{

void DataAccessError::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Offset", offset);
    describer.field("Length", length);
}

}  // namespace Utils
