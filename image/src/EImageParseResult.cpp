/*
 * Gives an image parse result a readable form for the log: its name where there is one, otherwise
 * its number.
 */
#include "Image/EImageParseResult.h"

#include "Log/ObjectDescriber.h"

#include <ostream>

namespace Image
{

const char* imageParseResultName(EImageParseResult result)
{
    switch (result) {
    case iprSuccess:
        return "Success";
    case iprUnsupported:
        return "Unsupported";
    case iprFailed:
        return "Failed";
    case iprCanceled:
        return "Canceled";
    }
    // Reached by a value the switch does not name; describe then prints the number.
    return nullptr;
}

void describe(EImageParseResult result, Log::ObjectDescriber& describer)
{
    if (const char* name = imageParseResultName(result))
        describer.value(name);
    else
        describer.output() << "(EImageParseResult) " << static_cast<int32_t>(result);
}

}  // namespace Image
