#include "Compress/ZLibDecompressor.h"

#include "ZLibStep.h"

#include "Log/Log.h"

#include <zlib.h>

#include <algorithm>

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
        const uInt room =
            static_cast<uInt>(std::min<uint64_t>(kInflateStepSize, FOutputLimit - FTotalOutput));
        const ZLibStep step = runZLibStep(*FStream, inflate, Z_NO_FLUSH, FInput, FOutput, room);
        FTotalOutput += step.FProduced;
        stepFilled = step.FFilled;
        if (step.FResult == Z_STREAM_END)
        {
            FStreamEnd = true;
            FInput.clear();
            break;
        }
        if (step.FResult == Z_BUF_ERROR)
            break;  // no progress possible: more input (or output room) is needed
        if (step.FResult != Z_OK)
        {
            endStream();
            return ErrorCodes::resInvalidParameter;
        }
        if (step.FConsumed == 0 && step.FProduced == 0)
            break;
    }
    if (!FStreamEnd && FTotalOutput >= FOutputLimit && (!FInput.empty() || stepFilled))
        return ErrorCodes::resOutOfBounds;
    return ErrorCodes::resOK;
}

uint32_t ZLibDecompressor::available()
{
    return zlibOutputAvailable(FOutput);
}

EResult ZLibDecompressor::read(void* buffer, uint32_t length, uint32_t* delivered)
{
    return readZLibOutput(FStream != nullptr, FOutput, buffer, length, delivered);
}

void ZLibDecompressor::skip(uint32_t count)
{
    FOutput.consume(count);
}

}  // namespace Compress
