/*
 * Compresses bytes into a gzip stream held in memory. Written data goes to FInput, deflate moves
 * it in steps to FOutput, and read hands it out; a write may yield no output yet, since zlib holds
 * data back until a flush or finish. FStream doubles as the state: once it is null, after a failed
 * init or a deflate error, write, flush, finish and read answer resInternalError and available
 * answers 0.
 */
#include "Compress/ZLibCompressor.h"

#include "ZLibStep.h"

#include "Log/Log.h"

#include <zlib.h>

namespace Compress
{
namespace
{
constexpr uInt kDeflateStepSize = 4096;
}  // namespace

using ErrorCodes::EResult;

ZLibCompressor::ZLibCompressor() : FStream(std::make_unique<z_stream_s>())
{
    *FStream = z_stream_s{};
    // Window bits 31: a 32 KiB window with the gzip header and trailer.
    const int result = deflateInit2(FStream.get(), 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK)
    {
        // A null FStream marks the compressor as unusable and keeps endStream from calling
        // deflateEnd on a stream that was never set up.
        FStream.reset();
        KX_LOG_THIS(Log::llError) << "deflateInit: " << result;
    }
}

ZLibCompressor::~ZLibCompressor()
{
    endStream();
}

void ZLibCompressor::endStream()
{
    if (FStream)
    {
        deflateEnd(FStream.get());
        FStream.reset();
    }
}

EResult ZLibCompressor::write(const void* data, uint32_t length)
{
    if (!FStream)
        return ErrorCodes::resInternalError;
    if (length == 0)
        return ErrorCodes::resOK;
    FInput.append(data, length);
    return compressQueued();
}

EResult ZLibCompressor::compressQueued()
{
    while (!FInput.empty())
    {
        const ZLibStep step =
            runZLibStep(*FStream, deflate, Z_NO_FLUSH, FInput, FOutput, kDeflateStepSize);
        if (step.FResult != Z_OK)
        {
            endStream();
            return ErrorCodes::resInternalError;
        }
    }
    return ErrorCodes::resOK;
}

// Repeats the flush while a step fills its 4096 bytes, since zlib may hold more. With 5000 bytes
// pending the first step makes 4096, the second 904, and a sync flush is done. With untilStreamEnd
// only Z_STREAM_END counts as success.
bool ZLibCompressor::drain(int flushMode, bool untilStreamEnd)
{
    // The input queue is empty here: compressQueued has taken all of it.
    for (;;)
    {
        const ZLibStep step =
            runZLibStep(*FStream, deflate, flushMode, FInput, FOutput, kDeflateStepSize);
        if (step.FResult == Z_STREAM_END)
            return true;
        // Z_BUF_ERROR: nothing left to do, as on a second flush in a row.
        if (step.FResult == Z_BUF_ERROR && !untilStreamEnd)
            return true;
        if (step.FResult != Z_OK)
            return false;
        if (!step.FFilled && !untilStreamEnd)
            return true;
    }
}

EResult ZLibCompressor::flush()
{
    if (!FStream)
        return ErrorCodes::resInternalError;
    if (compressQueued() != ErrorCodes::resOK)
        return ErrorCodes::resInternalError;
    if (!drain(Z_SYNC_FLUSH, false))
    {
        endStream();
        return ErrorCodes::resInternalError;
    }
    return ErrorCodes::resOK;
}

EResult ZLibCompressor::finish()
{
    // flush empties the input queue first, as drain expects. After Z_FINISH deflate refuses other
    // flush modes, so no write may follow.
    if (flush() != ErrorCodes::resOK)
        return ErrorCodes::resInternalError;
    if (!drain(Z_FINISH, true))
    {
        endStream();
        return ErrorCodes::resInternalError;
    }
    return ErrorCodes::resOK;
}

uint32_t ZLibCompressor::available()
{
    return FStream ? zlibOutputAvailable(FOutput) : 0;
}

EResult ZLibCompressor::read(void* buffer, uint32_t length, uint32_t* delivered)
{
    return readZLibOutput(FStream != nullptr, FOutput, buffer, length, delivered);
}

}  // namespace Compress
