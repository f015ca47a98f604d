/*
 * Runs one zlib call between two byte queues and serves reads of the result. runZLibStep points
 * zlib at queued input and at fresh room in the output, then settles both queues by the counts
 * zlib left in the stream: input that was taken goes, room that was not filled is cut off.
 */
#include "ZLibStep.h"

#include <algorithm>
#include <climits>

namespace Compress
{

ZLibStep runZLibStep(z_stream& stream, int (*run)(z_streamp, int), int flushMode,
                     Utils::ByteQueue& input, Utils::ByteQueue& output, uInt outputRoom)
{
    // zlib refuses a null next_out even when avail_out is 0, so a call without room points here.
    Bytef noRoom = 0;
    const std::size_t queued = std::min<std::size_t>(input.size(), UINT_MAX);
    stream.next_in = queued ? const_cast<Bytef*>(input.peek(0, queued)) : nullptr;
    stream.avail_in = static_cast<uInt>(queued);
    stream.next_out = outputRoom ? output.reserve(outputRoom) : &noRoom;
    stream.avail_out = outputRoom;
    ZLibStep step;
    step.FResult = run(&stream, flushMode);
    step.FFilled = stream.avail_out == 0;
    // With a room of 4096 and 1096 left in avail_out, 3000 bytes were made and truncate drops the
    // last 1096.
    step.FProduced = outputRoom - stream.avail_out;
    step.FConsumed = queued - stream.avail_in;
    if (outputRoom)
        output.truncate(output.size() - stream.avail_out);
    input.consume(step.FConsumed);
    // noRoom dies with this call: leave zlib no pointer to it.
    stream.next_out = nullptr;
    stream.avail_out = 0;
    return step;
}

uint32_t zlibOutputAvailable(const Utils::ByteQueue& output)
{
    return static_cast<uint32_t>(std::min<std::size_t>(output.size(), UINT32_MAX));
}

ErrorCodes::EResult readZLibOutput(bool streamOpen, Utils::ByteQueue& output, void* buffer,
                                   uint32_t length, uint32_t* delivered)
{
    if (delivered)
        *delivered = 0;
    if (!streamOpen)
        return ErrorCodes::resInternalError;
    const std::size_t taken = output.take(buffer, length);
    if (delivered)
        *delivered = static_cast<uint32_t>(taken);
    return ErrorCodes::resOK;
}

}  // namespace Compress
