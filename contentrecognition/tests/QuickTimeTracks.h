#pragma once
// Track atoms for QuickTime tests, built from the parts of one track (each replaceable by a
// test case): a track header, a media handler, sample descriptions and the sample tables.

#include "QuickTimeAtoms.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace KxQuickTimeTest
{

/// The parts of one track, each replaceable by a case.
struct TrackParts
{
    Bytes tkhd;
    Bytes handler = atom("vmhd", {zeros(12)});
    Bytes stsd;
    Bytes stsc;
    Bytes stsz;
    Bytes offsets;
    Bytes extra;  ///< more children of stbl
};

inline Bytes tkhd(uint8_t version, uint32_t id, uint64_t duration, uint32_t width, uint32_t height)
{
    Bytes body = zeros(version == 1 ? 92 : 80);
    auto set32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) body[at + i] = uint8_t(v >> (24 - 8 * i)); };
    if (version == 1) {
        set32(16, id);
        set32(24, uint32_t(duration >> 32));
        set32(28, uint32_t(duration));
        set32(84, width);
        set32(88, height);
    } else {
        set32(8, id);
        set32(16, uint32_t(duration));
        set32(72, width);
        set32(76, height);
    }
    return fullBox("tkhd", version, {body});
}

/// A video sample entry: 86 bytes (compressor name length byte at 50), then children.
inline Bytes videoEntry(const char* format, const std::string& name, std::initializer_list<Bytes> children = {})
{
    Bytes e = zeros(78);
    e[42] = static_cast<uint8_t>(name.size());
    for (size_t i = 0; i < name.size() && i < 40; ++i)
        if (43 + i < e.size())
            e[43 + i] = static_cast<uint8_t>(name[i]);
    return atom(format, {e, cat(children)});
}

/// A sound sample entry of version 0 (52 bytes).
inline Bytes soundEntry(const char* format, uint16_t channels)
{
    Bytes e = zeros(44);
    e[16] = uint8_t(channels >> 8), e[17] = uint8_t(channels);
    e[19] = 16;
    return atom(format, {e});
}

inline Bytes stsd(std::initializer_list<Bytes> entries) { return fullBox("stsd", 0, {be32(uint32_t(entries.size())), cat(entries)}); }
inline Bytes stsc(std::initializer_list<std::array<uint32_t, 3>> runs)
{
    Bytes b = be32(uint32_t(runs.size()));
    for (const auto& r : runs)
        b = cat({b, be32(r[0]), be32(r[1]), be32(r[2])});
    return fullBox("stsc", 0, {b});
}
inline Bytes stsz(uint32_t constant, std::vector<uint32_t> sizes, uint32_t count = ~0u)
{
    Bytes b = cat({be32(constant), be32(count == ~0u ? uint32_t(sizes.size()) : count)});
    for (uint32_t s : sizes)
        b = cat({b, be32(s)});
    return fullBox("stsz", 0, {b});
}
inline Bytes stco(std::vector<uint32_t> offsets, uint32_t count = ~0u)
{
    Bytes b = be32(count == ~0u ? uint32_t(offsets.size()) : count);
    for (uint32_t o : offsets)
        b = cat({b, be32(o)});
    return fullBox("stco", 0, {b});
}

inline Bytes trak(const TrackParts& p)
{
    return atom("trak", {p.tkhd,
                         atom("mdia", {fullBox("mdhd", 0, {zeros(8), be32(600), be32(1200)}),
                                       fullBox("hdlr", 0, {text("mhlrvide"), zeros(12)}),
                                       atom("minf", {p.handler, atom("stbl", {p.stsd, p.stsc, p.stsz, p.offsets, p.extra})})})});
}

/// A video track of three AVC samples of 100, 200 and 300 bytes in one chunk at 0x1000.
inline TrackParts videoTrack()
{
    TrackParts p;
    p.tkhd = tkhd(0, 1, 1200, 1920u << 16, 1080u << 16);
    p.stsd = stsd({videoEntry("avc1", "x264", {atom("avcC", {zeros(8)}), atom("colr", {zeros(4)})})});
    p.stsc = stsc({{1, 3, 1}});
    p.stsz = stsz(0, {100, 200, 300});
    p.offsets = stco({0x1000});
    return p;
}

}  // namespace KxQuickTimeTest
