#include "Compress/ZLibCompressor.h"

#include "Log/Log.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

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
        const std::size_t queued = std::min<std::size_t>(FInput.size(), UINT_MAX);
        FStream->next_in = const_cast<Bytef*>(FInput.peek(0, queued));
        FStream->avail_in = static_cast<uInt>(queued);
        FStream->next_out = FOutput.reserve(kDeflateStepSize);
        FStream->avail_out = kDeflateStepSize;
        const int result = deflate(FStream.get(), Z_NO_FLUSH);
        FOutput.truncate(FOutput.size() - FStream->avail_out);
        FInput.consume(queued - FStream->avail_in);
        if (result != Z_OK)
        {
            endStream();
            return ErrorCodes::resInternalError;
        }
    }
    return ErrorCodes::resOK;
}

bool ZLibCompressor::drain(int flushMode, bool untilStreamEnd)
{
    for (;;)
    {
        FStream->next_in = nullptr;
        FStream->avail_in = 0;
        FStream->next_out = FOutput.reserve(kDeflateStepSize);
        FStream->avail_out = kDeflateStepSize;
        const int result = deflate(FStream.get(), flushMode);
        const bool filled = FStream->avail_out == 0;
        FOutput.truncate(FOutput.size() - FStream->avail_out);
        if (result == Z_STREAM_END)
            return true;
        // Z_BUF_ERROR: nothing left to do, as on a second flush in a row.
        if (result == Z_BUF_ERROR && !untilStreamEnd)
            return true;
        if (result != Z_OK)
            return false;
        if (!filled && !untilStreamEnd)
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
    if (!FStream)
        return 0;
    return static_cast<uint32_t>(std::min<std::size_t>(FOutput.size(), UINT32_MAX));
}

EResult ZLibCompressor::read(void* buffer, uint32_t length, uint32_t* delivered)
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

}  // namespace Compress
