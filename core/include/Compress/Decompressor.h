#pragma once
// A push-and-pull byte decompressor: write compressed input in pieces of any size, read the
// decompressed bytes as soon as they exist.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace Compress
{

class Decompressor
{
public:
    virtual ~Decompressor() = default;

    /// Queues input and decompresses what can be decompressed.
    [[nodiscard]] virtual ErrorCodes::EResult write(const void* data, uint32_t length) = 0;
    /// Processes the queued input again.
    [[nodiscard]] virtual ErrorCodes::EResult flush() = 0;
    [[nodiscard]] virtual ErrorCodes::EResult finish() = 0;
    /// Output bytes ready to be read.
    [[nodiscard]] virtual uint32_t available() = 0;
    /// Copies out and consumes up to length output bytes; delivered tells how many.
    [[nodiscard]] virtual ErrorCodes::EResult read(void* buffer, uint32_t length, uint32_t* delivered) = 0;
    virtual void describe(Log::ObjectDescriber&) const {}
};

}  // namespace Compress
