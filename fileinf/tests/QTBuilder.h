#pragma once
// Builds QuickTime/MP4 atoms for the parser and handler tests: plain atoms, containers, and
// a small movie with one video track whose sample table points into its "mdat".

#include "ByteBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KxTest::QT
{

using Bytes = std::vector<uint8_t>;

/// An atom of the type with the body behind its 8-byte header.
inline Bytes atom(const std::string& type, const Bytes& body = {})
{
    ByteBuilder b;
    b.be32(uint32_t(8 + body.size())).text(type).bytes(body);
    return b;
}

/// The same with a 64-bit size field.
inline Bytes atom64(const std::string& type, const Bytes& body = {})
{
    ByteBuilder b;
    b.be32(1).text(type).be64(16 + body.size()).bytes(body);
    return b;
}

using KxTest::join;

inline Bytes ftyp(const std::string& major, std::initializer_list<std::string> compatible = {})
{
    ByteBuilder b;
    b.text(major).be32(0x200);
    for (const std::string& c : compatible)
        b.text(c);
    return atom("ftyp", b);
}

/// A version-0 movie header.
inline Bytes mvhd(uint32_t created, uint32_t modified, uint32_t timeScale, uint32_t duration)
{
    ByteBuilder b;
    b.be32(0).be32(created).be32(modified).be32(timeScale).be32(duration).fill(80);
    return atom("mvhd", b);
}

/// A version-0 track header with the integer parts of width and height.
inline Bytes tkhd(uint16_t width, uint16_t height)
{
    ByteBuilder b;
    b.be32(0).fill(72).be16(width).be16(0).be16(height).be16(0);
    return atom("tkhd", b);
}

/// A handler reference; QuickTime names media handlers "mhlr" and data handlers "dhlr" in
/// front of the handler type, ISO files leave 0 there.
inline Bytes hdlr(const std::string& handler, const std::string& component = "")
{
    ByteBuilder b;
    b.be32(0);
    if (component.empty())
        b.be32(0);
    else
        b.text(component);
    b.text(handler).fill(12).u8(0);
    return atom("hdlr", b);
}

/// A sound sample description with channels and an integer sample rate.
inline Bytes stsdSound(uint16_t channels, uint16_t rate)
{
    ByteBuilder entry;
    entry.fill(6).be16(1).fill(8).be16(channels).be16(16).be32(0).be16(rate).be16(0);
    ByteBuilder b;
    b.be32(0).be32(1).bytes(atom("mp4a", entry));
    return atom("stsd", b);
}

/// Sample sizes: constant when constant is not 0, else listed.
inline Bytes stsz(uint32_t constant, uint32_t count, const std::vector<uint32_t>& sizes = {})
{
    ByteBuilder b;
    b.be32(0).be32(constant).be32(count);
    for (uint32_t s : sizes)
        b.be32(s);
    return atom("stsz", b);
}

struct Run
{
    uint32_t FFirstChunk, FSamplesPerChunk;
};
inline Bytes stsc(const std::vector<Run>& runs)
{
    ByteBuilder b;
    b.be32(0).be32(uint32_t(runs.size()));
    for (const Run& r : runs)
        b.be32(r.FFirstChunk).be32(r.FSamplesPerChunk).be32(1);
    return atom("stsc", b);
}

inline Bytes stco(const std::vector<uint32_t>& offsets)
{
    ByteBuilder b;
    b.be32(0).be32(uint32_t(offsets.size()));
    for (uint32_t o : offsets)
        b.be32(o);
    return atom("stco", b);
}

inline Bytes co64(const std::vector<uint64_t>& offsets)
{
    ByteBuilder b;
    b.be32(0).be32(uint32_t(offsets.size()));
    for (uint64_t o : offsets)
        b.be64(o);
    return atom("co64", b);
}

/// A video track whose sample table is the given stbl children.
inline Bytes videoTrak(const Bytes& stblChildren, uint16_t width = 320, uint16_t height = 240)
{
    return atom("trak", join({tkhd(width, height),
                              atom("mdia", join({hdlr("vide"),
                                                 atom("minf", join({atom("vmhd", Bytes(12, 0)),
                                                                    atom("stbl", stblChildren)}))}))}));
}

/// A movie of `samples` video samples of `sampleSize` bytes, one sample per chunk, whose chunk
/// offsets assume that its media data follows "ftyp" + "moov" directly (first sample at
/// mdatStart + 8). Samples look like AVC frames: a length prefix below 1 MiB.
struct Movie
{
    Bytes FHeader;  ///< ftyp + moov
    Bytes FMdat;
};
inline Movie smallMovie(uint32_t samples, uint32_t sampleSize = 64, const std::string& brand = "isom")
{
    // The chunk offsets depend on the header's size, which does not depend on their values.
    const auto header = [&](uint64_t mdatStart) {
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < samples; ++i)
            offsets.push_back(uint32_t(mdatStart + 8 + uint64_t(i) * sampleSize));
        return join({ftyp(brand, {brand, "mp41"}),
                     atom("moov", join({mvhd(3600000000u, 3600000000u, 1000, 2000),
                                        videoTrak(join({stsz(sampleSize, samples), stsc({{1, 1}}), stco(offsets)}))}))});
    };
    Movie movie;
    movie.FHeader = header(header(0).size());
    ByteBuilder media;
    for (uint32_t i = 0; i < samples; ++i)
        media.be32(sampleSize - 4).u8(0x65).fill(sampleSize - 5, uint8_t(i + 1));
    movie.FMdat = atom("mdat", media);
    return movie;
}

}  // namespace KxTest::QT
