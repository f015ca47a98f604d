#pragma once
// The result of every image load and every image-cache report.

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace Image
{

enum EImageParseResult : int32_t
{
    iprSuccess = 0,
    iprUnsupported = 1,
    iprFailed = 2,
    iprCanceled = 3,
};

/// "Success", "Unsupported", "Failed", "Canceled"; null for any other value.
const char* imageParseResultName(EImageParseResult result);

/// Log lines show the word, and "(EImageParseResult) " and the number for other values.
void describe(EImageParseResult result, Log::ObjectDescriber& describer);

}  // namespace Image
