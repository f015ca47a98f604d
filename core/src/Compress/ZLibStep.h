#pragma once
// What the zlib compressor and decompressor share: one deflate or inflate call fed from an
// input queue into room at the end of an output queue, and the read of finished output.

#include "ErrorCodes/EResult.h"
#include "Utils/ByteQueue.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace Compress
{

struct ZLibStep
{
    int FResult;            ///< what deflate or inflate answered
    std::size_t FConsumed;  ///< input bytes the call took (and that left the input queue)
    std::size_t FProduced;  ///< output bytes the call made (and that stay in the output queue)
    bool FFilled;           ///< the call used all of its output room: zlib may hold more
};

/// One call of run (deflate or inflate) with flushMode over what input holds (at most
/// UINT_MAX bytes of it) and outputRoom bytes of room at the end of output; the room the call
/// did not fill is given back. A room of 0 still makes the call, with no output room (zlib may
/// then only read a stream trailer).
ZLibStep runZLibStep(z_stream& stream, int (*run)(z_streamp, int), int flushMode,
                     Utils::ByteQueue& input, Utils::ByteQueue& output, uInt outputRoom);

/// Output bytes ready to be read, capped at UINT32_MAX.
uint32_t zlibOutputAvailable(const Utils::ByteQueue& output);

/// The read of both: resInternalError (nothing delivered) when the stream is gone, otherwise
/// copies out and consumes up to length bytes of output. delivered may be null.
ErrorCodes::EResult readZLibOutput(bool streamOpen, Utils::ByteQueue& output, void* buffer,
                                   uint32_t length, uint32_t* delivered);

}  // namespace Compress
