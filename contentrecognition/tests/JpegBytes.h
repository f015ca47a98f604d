#pragma once
// Small JPEG streams built byte by byte for the JPEG recognizers' tests: an Exif APP1 around a
// little-endian TIFF block (a Model text, a thumbnail pointer), APP0 and APP2 segments, and an
// image body (frame header, scan header, entropy-coded bytes without 0xFF, EOI) that the JPEG
// parser walks as a real image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KxJpegTest
{

using ByteVector = std::vector<uint8_t>;

inline ByteVector& operator+=(ByteVector& out, const ByteVector& more)
{
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

inline ByteVector operator+(ByteVector a, const ByteVector& b) { return a += b; }

inline ByteVector text(std::string_view s) { return ByteVector(s.begin(), s.end()); }

inline void putLE16(ByteVector& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void putLE32(ByteVector& out, uint32_t v)
{
    putLE16(out, uint16_t(v));
    putLE16(out, uint16_t(v >> 16));
}

/// A segment: 0xFF, the code, the big-endian length (counting itself) and the body.
inline ByteVector segment(uint8_t code, const ByteVector& body)
{
    const size_t length = body.size() + 2;
    ByteVector out{0xFF, code, uint8_t(length >> 8), uint8_t(length)};
    return out += body;
}

/// Where a thumbnail referenced by IFD1 lies, relative to the TIFF header; 0 length = none.
struct Thumbnail
{
    uint32_t offset = 0;
    uint32_t length = 0;
};

/// "II*\0", IFD0 holding the Orientation and the Model text (when not empty), and IFD1 with the
/// thumbnail pointer (when given). Its length does not depend on the thumbnail's values.
inline ByteVector tiff(const std::string& model, Thumbnail thumbnail = {})
{
    const bool hasModel = !model.empty();
    const uint16_t entries0 = hasModel ? 2 : 1;
    const uint16_t entries1 = thumbnail.length ? 3 : 0;
    const uint32_t ifd0 = 8;
    const uint32_t ifd1 = ifd0 + 2 + 12 * entries0 + 4;
    const uint32_t data = ifd1 + (entries1 ? 2 + 12 * entries1 + 4 : 0);
    ByteVector out = text("II*");
    out.push_back(0);
    putLE32(out, ifd0);
    putLE16(out, entries0);
    if (hasModel) {
        putLE16(out, 0x0110);  // Model, ASCII
        putLE16(out, 2);
        putLE32(out, uint32_t(model.size() + 1));
        putLE32(out, data);
    }
    putLE16(out, 0x0112), putLE16(out, 3), putLE32(out, 1), putLE32(out, 1);  // Orientation
    putLE32(out, entries1 ? ifd1 : 0);
    if (entries1) {
        putLE16(out, entries1);
        putLE16(out, 0x0103), putLE16(out, 3), putLE32(out, 1), putLE32(out, 6);  // JPEG
        putLE16(out, 0x0201), putLE16(out, 4), putLE32(out, 1), putLE32(out, thumbnail.offset);
        putLE16(out, 0x0202), putLE16(out, 4), putLE32(out, 1), putLE32(out, thumbnail.length);
        putLE32(out, 0);
    }
    if (hasModel) {
        out += text(model);
        out.push_back(0);
    }
    return out;
}

/// The Exif APP1 around a TIFF block, padded with zeros to total bytes when that is larger.
inline ByteVector exifSegment(const ByteVector& tiffBlock, size_t total = 0)
{
    ByteVector body = text("Exif");
    body.push_back(0);
    body.push_back(0);
    body += tiffBlock;
    if (total > body.size() + 4)
        body.resize(total - 4, 0);
    return segment(0xE1, body);
}

inline ByteVector jfifSegment()
{
    ByteVector body = text("JFIF");
    body += ByteVector{0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    return segment(0xE0, body);
}

/// An APP2 "MPF" segment; the recognizers only read its identifier.
inline ByteVector mpfSegment()
{
    ByteVector body = text("MPF");
    body.push_back(0);
    body += text("II*");
    body += ByteVector{0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return segment(0xE2, body);
}

/// A frame header, a scan header, scanBytes of entropy-coded data and EOI.
inline ByteVector imageBody(size_t scanBytes = 64)
{
    ByteVector out = segment(0xDB, ByteVector(65, 1));
    out += segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
    out += segment(0xDA, {1, 1, 0, 0, 0x3F, 0});
    for (size_t i = 0; i < scanBytes; ++i)
        out.push_back(uint8_t(0x11 + i % 0xE0));  // never 0xFF
    out += ByteVector{0xFF, 0xD9};
    return out;
}

inline ByteVector soi() { return ByteVector{0xFF, 0xD8}; }

}  // namespace KxJpegTest
