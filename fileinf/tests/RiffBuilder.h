#pragma once
// Builds RIFF chunks and lists for the parser and handler tests.

#include "ByteBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KxTest::Riff
{

using Bytes = std::vector<uint8_t>;

/// A chunk: identifier, size, body, and the pad byte of an odd body.
inline Bytes chunk(const std::string& id, const Bytes& body)
{
    ByteBuilder b;
    b.text(id).le32(uint32_t(body.size())).bytes(body);
    if (body.size() & 1)
        b.u8(0);
    return b;
}

inline Bytes list(const std::string& type, std::initializer_list<Bytes> chunks)
{
    ByteBuilder body;
    body.text(type);
    for (const Bytes& c : chunks)
        body.bytes(c);
    return chunk("LIST", body);
}

/// "RIFF", the size of what follows, the form type and the chunks.
inline Bytes riff(const std::string& form, std::initializer_list<Bytes> chunks)
{
    ByteBuilder body;
    body.text(form);
    for (const Bytes& c : chunks)
        body.bytes(c);
    ByteBuilder b;
    b.text("RIFF").le32(uint32_t(body.size())).bytes(body);
    return b;
}

/// A wave format: tag, channels, rate, average bytes per second, block align, bits, and the
/// size of extra bytes (0).
inline Bytes waveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond)
{
    ByteBuilder b;
    b.le16(tag).le16(channels).le32(rate).le32(bytesPerSecond).le16(4).le16(16).le16(0);
    return b;
}

inline Bytes avih(uint32_t microsecondsPerFrame, uint32_t maxBytesPerSecond, uint32_t width, uint32_t height)
{
    ByteBuilder b;
    b.le32(microsecondsPerFrame).le32(maxBytesPerSecond).le32(0).le32(0).le32(50).le32(0).le32(2).le32(0)
        .le32(width).le32(height).fill(16);
    return chunk("avih", b);
}

inline Bytes strh(const std::string& type, uint32_t scale, uint32_t rate)
{
    ByteBuilder b;
    b.text(type).text("    ").le32(0).le16(0).le16(0).le32(0).le32(scale).le32(rate).fill(24);
    return chunk("strh", b);
}

/// An icon file with one entry per (width, height), images behind the directory.
inline Bytes icon(uint16_t type, const std::vector<std::pair<uint8_t, uint8_t>>& sizes, uint32_t imageSize = 40)
{
    ByteBuilder b;
    b.le16(0).le16(type).le16(uint16_t(sizes.size()));
    uint32_t offset = 6 + 16 * uint32_t(sizes.size());
    for (const auto& [w, h] : sizes)
    {
        b.u8(w).u8(h).u8(0).u8(0).le16(1).le16(32).le32(imageSize).le32(offset);
        offset += imageSize;
    }
    b.fill(size_t(imageSize) * sizes.size(), 0xAA);
    return b;
}

}  // namespace KxTest::Riff
