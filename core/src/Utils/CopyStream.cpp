/*
 * Copies up to count bytes between streams through a stack buffer and returns how many the output
 * took. It ends early on a short read, a short write or an output that cannot be written.
 */
#include "Utils/CopyStream.h"

#include "Utils/SequentialInStream.h"
#include "Utils/SequentialOutStream.h"

#include <algorithm>

namespace Utils
{

uint32_t copyStream(SequentialOutStream& output, SequentialInStream& input, uint32_t count)
{
    constexpr uint32_t kPiece = 4096;
    uint8_t buffer[kPiece];
    uint32_t remaining = count;
    while (remaining > 0 && output.canWrite()) {
        const uint32_t piece = std::min(remaining, kPiece);
        const uint32_t got = input.read(buffer, piece);
        if (got > 0) {
            const uint32_t written = output.write(buffer, got);
            // Bytes read but not written have left the input, yet are not counted.
            if (written < got) {
                remaining -= written;
                break;
            }
        }
        remaining -= got;
        if (got < piece)
            break;
    }
    return count - remaining;
}

}  // namespace Utils
