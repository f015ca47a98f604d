#pragma once
// Decompressor over zlib for zlib-wrapped streams. Carved data can be a decompression bomb,
// so the total output is capped by the caller's limit.

#include "Compress/Decompressor.h"
#include "Utils/ByteQueue.h"

#include <cstdint>
#include <memory>

struct z_stream_s;

namespace Compress
{

class ZLibDecompressor : public Decompressor
{
public:
    /// The output limit when the caller names none.
    static constexpr uint64_t kDefaultOutputLimit = 256ULL << 20;

    /// A failed zlib initialisation is logged; the object then answers resInternalError.
    explicit ZLibDecompressor(uint64_t outputLimit = kDefaultOutputLimit);
    ~ZLibDecompressor() override;
    ZLibDecompressor(const ZLibDecompressor&) = delete;
    ZLibDecompressor& operator=(const ZLibDecompressor&) = delete;

    /// Queues the input and inflates until no more output can be made. resInvalidParameter
    /// when the data is not a valid zlib stream (the object is unusable afterwards: every
    /// later call answers resInternalError); resOutOfBounds when the output would pass the
    /// limit (the output stops exactly at it). Input after the end of the stream is dropped
    /// unused.
    [[nodiscard]] ErrorCodes::EResult write(const void* data, uint32_t length) override;
    [[nodiscard]] ErrorCodes::EResult flush() override;
    [[nodiscard]] ErrorCodes::EResult finish() override;
    /// Also after an error: the output made before it.
    [[nodiscard]] uint32_t available() override;
    [[nodiscard]] ErrorCodes::EResult read(void* buffer, uint32_t length, uint32_t* delivered) override;
    /// Drops count output bytes unread.
    void skip(uint32_t count);

    /// True once the end of the compressed stream has been reached.
    bool isStreamEnd() const { return FStreamEnd; }
    /// Total bytes produced so far (read or not).
    uint64_t totalOutput() const { return FTotalOutput; }

private:
    ErrorCodes::EResult inflateQueued();
    void endStream();

    std::unique_ptr<z_stream_s> FStream;
    Utils::ByteQueue FInput;
    Utils::ByteQueue FOutput;
    uint64_t FOutputLimit;
    uint64_t FTotalOutput = 0;
    bool FStreamEnd = false;
};

}  // namespace Compress
