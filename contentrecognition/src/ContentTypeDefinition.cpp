/*
 * Writes a content type's name, priority, methods, flags and size limits to a describer.
 */
#include "ContentRecognition/ContentTypeDefinition.h"

#include "Log/ObjectDescriber.h"

#include <cstring>
#include <string_view>

namespace ContentRecognition
{

void ContentTypeDefinition::describe(Log::ObjectDescriber& describer) const
{
    // strnlen stops at the array's size, so a name that fills the array with no terminator is not
    // read past its end.
    describer.field("Name", std::string_view(Name, strnlen(Name, sizeof(Name))));
    describer.field("Priority", Priority);
    describer.field("ValidationMethod", static_cast<uint32_t>(ValidationMethod));
    describer.field("SizeCalculationMethod", static_cast<uint32_t>(SizeCalculationMethod));
    describer.field("ScanFlags", ScanFlags);
    describer.field("MinAllowedSize", MinAllowedSize);
    describer.field("MaxAllowedSize", MaxAllowedSize);
}

}  // namespace ContentRecognition
