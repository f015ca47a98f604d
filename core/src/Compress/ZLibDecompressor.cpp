#include "Compress/ZLibDecompressor.h"

#include "Log/Log.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace Compress
{
namespace
{
constexpr uInt kInflateStepSize = 4096;
}  // namespace

using ErrorCodes::EResult;

ZLibDecompressor::ZLibDecompressor(uint64_t outputLimit)
    : FStream(std::make_unique<z_stream_s>()), FOutputLimit(outputLimit)
{
    *FStream = z_stream_s{};
    // Window bits 15: zlib-wrapped streams only.
    const int result = inflateInit2(FStream.get(), 15);
    if (result != Z_OK)
    {
        FStream.reset();
        KX_LOG_THIS(Log::llError) << "inflateInit: " << result;
    }
}

ZLibDecompressor::~ZLibDecompressor()
{
    endStream();
}

void ZLibDecompressor::endStream()
{
    if (FStream)
    {
        inflateEnd(FStream.get());
        FStream.reset();
    }
}

EResult ZLibDecompressor::write(const void* data, uint32_t length)
{
    if (!FStream)
        return ErrorCodes::resInternalError;
    if (length == 0)
        return ErrorCodes::resOK;
    // Bytes after the end of the compressed stream are never used; keeping them would only
    // cost memory.
    if (!FStreamEnd)
        FInput.append(data, length);
    return inflateQueued();
}

EResult ZLibDecompressor::flush()
{
    return inflateQueued();
}

EResult ZLibDecompressor::finish()
{
    return inflateQueued();
}

EResult ZLibDecompressor::inflateQueued()
{
    if (!FStream)
        return ErrorCodes::resInternalError;
    // Inflate runs while there is input, and again with none while its last call filled the
    // output step: zlib may hold more output than one step takes.
    bool stepFilled = false;
    while (!FStreamEnd && (!FInput.empty() || stepFilled))
    {
        // At the limit inflate still gets a call without output room: it may only have the
        // stream's trailer left to read.
        const uInt step = static_cast<uInt>(std::min<uint64_t>(kInflateStepSize, FOutputLimit - FTotalOutput));
        Bytef noRoom = 0;
        const std::size_t queued = std::min<std::size_t>(FInput.size(), UINT_MAX);
        FStream->next_in = queued ? const_cast<Bytef*>(FInput.peek(0, queued)) : nullptr;
        FStream->avail_in = static_cast<uInt>(queued);
        FStream->next_out = step ? FOutput.reserve(step) : &noRoom;
        FStream->avail_out = step;
        const int result = inflate(FStream.get(), Z_NO_FLUSH);
        const std::size_t produced = step - FStream->avail_out;
        const std::size_t consumed = queued - FStream->avail_in;
        if (step)
            FOutput.truncate(FOutput.size() - FStream->avail_out);
        FInput.consume(consumed);
        FTotalOutput += produced;
        stepFilled = FStream->avail_out == 0;
        if (result == Z_STREAM_END)
        {
            FStreamEnd = true;
            FInput.clear();
            break;
        }
        if (result == Z_BUF_ERROR)
            break;  // no progress possible: more input (or output room) is needed
        if (result != Z_OK)
        {
            endStream();
            return ErrorCodes::resInvalidParameter;
        }
        if (consumed == 0 && produced == 0)
            break;
    }
    if (!FStreamEnd && FTotalOutput >= FOutputLimit && (!FInput.empty() || stepFilled))
        return ErrorCodes::resOutOfBounds;
    return ErrorCodes::resOK;
}

uint32_t ZLibDecompressor::available()
{
    return static_cast<uint32_t>(std::min<std::size_t>(FOutput.size(), UINT32_MAX));
}

EResult ZLibDecompressor::read(void* buffer, uint32_t length, uint32_t* delivered)
{
    if (delivered)
        *delivered = 0;
    if (!FStream)
        return ErrorCodes::resInternalError;
    const std::size_t taken = FOutput.take(buffer, length);
    if (delivered)
        *delivered = static_cast<uint32_t>(taken);
    return ErrorCodes::resOK;
}

void ZLibDecompressor::skip(uint32_t count)
{
    FOutput.consume(count);
}

}  // namespace Compress
