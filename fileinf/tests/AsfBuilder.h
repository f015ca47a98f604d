/*
 * Puts together ASF objects as byte vectors for tests. Each builder writes the body of one object
 * field by field and passes it to object(), which sets the GUID and the 64-bit size in front;
 * header() then wraps finished objects in an outer one. Nothing is shared between calls, so the
 * only order to keep is to build inner objects before the object that holds them.
 */
#pragma once
// Builds ASF objects for the parser and handler tests.

#include "ByteBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KxTest::Asf
{

using Bytes = std::vector<uint8_t>;

/// A GUID written as text in its stored form (first three groups little-endian).
inline Bytes guid(const std::string& text)
{
    const auto hex = [&](size_t i) { return uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)); };
    // Text positions of the digit pairs in stored order, dashes skipped: 75B22630-668E-11CF-...
    // becomes 30 26 B2 75, 8E 66, CF 11, and the last two groups follow as written. The text must
    // have all 36 characters.
    const size_t order[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    Bytes bytes;
    for (size_t i : order)
        bytes.push_back(hex(i));
    return bytes;
}

inline const std::string kHeader = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline const std::string kData = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
inline const std::string kSimpleIndex = "33000890-E5B1-11CF-89F4-00A0C90349CB";
inline const std::string kFileProperties = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline const std::string kStreamProperties = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
inline const std::string kContentDescription = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
inline const std::string kStreamBitrates = "7BF875CE-468D-11D1-8D82-006097C9A2B2";
// The two media GUIDs don't name an object: they open the body of a stream properties object and
// tell its kind.
inline const std::string kVideoMedia = "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B";
inline const std::string kAudioMedia = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";

/// An object of the GUID whose size field says `size` (the body is padded or cut to it).
inline Bytes object(const std::string& id, const Bytes& body, uint64_t size = 0)
{
    ByteBuilder b;
    // Zero stands for the true size, 16 GUID bytes plus 8 size bytes plus the body, so a size
    // field of 0 can't be asked for.
    if (!size)
        size = 24 + body.size();
    b.bytes(guid(id)).le64(size).bytes(body);
    // At least the 24 leading bytes stay: a size of 10 gives 24 bytes whose field says 10.
    b.FBytes.resize(std::max<uint64_t>(size, 24));
    return b;
}

inline const std::string kPadding = "1806D474-CADF-4509-A4BA-9AABCB96AAE8";

/// A header object with the objects inside, filled up to `size` with a padding object when
/// a size is given.
inline Bytes header(std::initializer_list<Bytes> objects, uint64_t size = 0)
{
    ByteBuilder body;
    body.le32(uint32_t(objects.size())).u8(1).u8(2);
    for (const Bytes& o : objects)
        body.bytes(o);
    // The size must leave at least 24 bytes for the padding object. With one object of 104 bytes
    // the body holds 6 + 104 = 110, so a size of 1000 gives a padding of 866.
    if (size)
        body.bytes(object(kPadding, {}, size - 24 - body.size()));
    return object(kHeader, body);
}

// The play duration counts 100 ns units but the preroll milliseconds: 5 seconds are 50000000 in
// one and 5000 in the other.
inline Bytes fileProperties(uint64_t fileTime, uint64_t playDuration100ns, uint32_t maxBitRate,
                            uint64_t prerollMilliseconds = 0)
{
    ByteBuilder b;
    b.fill(16).le64(0).le64(fileTime).le64(0).le64(playDuration100ns).le64(0).le64(prerollMilliseconds).le32(0)
        .le32(0).le32(0).le32(maxBitRate);
    return object(kFileProperties, b);
}

inline Bytes videoStream(uint16_t number, uint32_t width, uint32_t height, uint16_t bitsPerPixel = 24)
{
    ByteBuilder b;
    // 51 is the length of the video data below: 4 + 4 + 1 + 2 bytes, then a 40-byte bitmap header.
    // Change it along with those fields.
    b.bytes(guid(kVideoMedia)).fill(16).le64(0).le32(51).le32(0).le16(number).le32(0);
    b.le32(width).le32(height).u8(2).le16(40).le32(40).le32(width).le32(height).le16(1).le16(bitsPerPixel)
        .text("WMV2").le32(0).le32(2835).le32(2834).le32(0).le32(0);
    return object(kStreamProperties, b);
}

inline Bytes audioStream(uint16_t number, uint16_t channels, uint32_t bytesPerSecond, bool encrypted = false)
{
    ByteBuilder b;
    // 18 is the length of the wave format below. The stream number shares its 16 bits with the
    // encryption flag in the top bit, so encrypted stream 2 is stored as 0x8002.
    b.bytes(guid(kAudioMedia)).fill(16).le64(0).le32(18).le32(0).le16(uint16_t(number | (encrypted ? 0x8000 : 0))).le32(0);
    b.le16(0x161).le16(channels).le32(44100).le32(bytesPerSecond).le16(4).le16(16).le16(0);
    return object(kStreamProperties, b);
}

/// UTF-16LE text with its terminating NUL.
inline Bytes utf16(const std::string& ascii)
{
    ByteBuilder b;
    for (char c : ascii)
        b.le16(uint16_t(c));
    b.le16(0);
    return b;
}

inline Bytes contentDescription(const std::string& title, const std::string& author, const std::string& copyright,
                                const std::string& description)
{
    // An empty text has length 0 rather than the 2 bytes of a lone NUL; "abc" takes 8 bytes.
    const Bytes texts[4] = {title.empty() ? Bytes{} : utf16(title), author.empty() ? Bytes{} : utf16(author),
                            copyright.empty() ? Bytes{} : utf16(copyright),
                            description.empty() ? Bytes{} : utf16(description)};
    ByteBuilder b;
    for (const Bytes& t : texts)
        b.le16(uint16_t(t.size()));
    // The fifth length belongs to the rating, left empty. All lengths come before the first text.
    b.le16(0);
    for (const Bytes& t : texts)
        b.bytes(t);
    return object(kContentDescription, b);
}

inline Bytes streamBitrates(const std::vector<std::pair<uint16_t, uint32_t>>& records)
{
    ByteBuilder b;
    b.le16(uint16_t(records.size()));
    for (const auto& [stream, rate] : records)
        b.le16(stream).le32(rate);
    return object(kStreamBitrates, b);
}

}  // namespace KxTest::Asf
