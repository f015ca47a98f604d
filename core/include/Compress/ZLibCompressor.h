#pragma once
// Compressor over zlib, producing one gzip member (level 9, 32 KiB window).

#include "Compress/Compressor.h"
#include "Utils/ByteQueue.h"

#include <memory>

struct z_stream_s;

namespace Compress
{

class ZLibCompressor : public Compressor
{
public:
    /// A failed zlib initialisation is logged; the object then answers resInternalError.
    ZLibCompressor();
    ~ZLibCompressor() override;
    ZLibCompressor(const ZLibCompressor&) = delete;
    ZLibCompressor& operator=(const ZLibCompressor&) = delete;

    /// 0 bytes: resOK and nothing else. resInternalError once the stream has failed.
    [[nodiscard]] ErrorCodes::EResult write(const void* data, uint32_t length) override;
    /// Compresses everything queued and completes the output to a byte boundary (sync
    /// flush), so that all data written so far can be decompressed from the output.
    [[nodiscard]] ErrorCodes::EResult flush() override;
    /// A flush, then the final block and the gzip trailer.
    [[nodiscard]] ErrorCodes::EResult finish() override;
    /// 0 once the stream has failed.
    [[nodiscard]] uint32_t available() override;
    [[nodiscard]] ErrorCodes::EResult read(void* buffer, uint32_t length, uint32_t* delivered) override;

private:
    ErrorCodes::EResult compressQueued();
    /// Runs deflate with the flush mode until it has nothing more to give; false on failure.
    bool drain(int flushMode, bool untilStreamEnd);
    void endStream();

    std::unique_ptr<z_stream_s> FStream;
    Utils::ByteQueue FInput;
    Utils::ByteQueue FOutput;
};

}  // namespace Compress
