#pragma once
// A push-and-pull byte compressor: write input in pieces of any size, read output whenever
// some is available.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace Compress
{

class Compressor
{
public:
    virtual ~Compressor() = default;

    /// Queues input and compresses what can be compressed.
    [[nodiscard]] virtual ErrorCodes::EResult write(const void* data, uint32_t length) = 0;
    /// Compresses everything queued so that all of it can be decompressed from the output.
    [[nodiscard]] virtual ErrorCodes::EResult flush() = 0;
    /// Ends the stream.
    [[nodiscard]] virtual ErrorCodes::EResult finish() = 0;
    /// Output bytes ready to be read.
    [[nodiscard]] virtual uint32_t available() = 0;
    /// Copies out and consumes up to length output bytes; delivered tells how many.
    [[nodiscard]] virtual ErrorCodes::EResult read(void* buffer, uint32_t length, uint32_t* delivered) = 0;
    virtual void describe(Log::ObjectDescriber&) const {}
};

}  // namespace Compress
