#pragma once
// Byte builders for QuickTime/MP4 atoms in tests: atom("moov", {atom("trak", ...)}) gives the
// bytes of a movie atom with its size filled in; full boxes, 64-bit sizes and raw numbers are
// built the same way.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace KxQuickTimeTest
{

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
inline void put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void put64(Bytes& b, uint64_t v)
{
    put32(b, static_cast<uint32_t>(v >> 32));
    put32(b, static_cast<uint32_t>(v));
}
inline Bytes be32(uint32_t v)
{
    Bytes b;
    put32(b, v);
    return b;
}
inline Bytes be64(uint64_t v)
{
    Bytes b;
    put64(b, v);
    return b;
}
inline void putType(Bytes& b, const char* type)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(type[i]));
}
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes zeros(size_t n) { return Bytes(n, 0); }

/// An atom with a 32-bit size: header, then the body parts.
inline Bytes atom(const char* type, std::initializer_list<Bytes> body = {})
{
    const Bytes content = cat(body);
    Bytes b;
    put32(b, static_cast<uint32_t>(8 + content.size()));
    putType(b, type);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}
/// The same with a 64-bit size.
inline Bytes atom64(const char* type, std::initializer_list<Bytes> body = {})
{
    const Bytes content = cat(body);
    Bytes b;
    put32(b, 1);
    putType(b, type);
    put64(b, 16 + content.size());
    b.insert(b.end(), content.begin(), content.end());
    return b;
}
/// A full box: version and flags after the 32-bit header.
inline Bytes fullBox(const char* type, uint8_t version, std::initializer_list<Bytes> body = {})
{
    Bytes vf{version, 0, 0, 0};
    const Bytes content = cat(body);
    return atom(type, {vf, content});
}
/// A header with a given size and type and nothing else.
inline Bytes header(uint32_t size32, const char* type)
{
    Bytes b;
    put32(b, size32);
    putType(b, type);
    return b;
}

}  // namespace KxQuickTimeTest
