/*
 * Finds an embedded preview by collecting the size, depth, compression and data offset of each
 * TIFF directory it can reach, then weighing them against each other. Walker fills one list of Ifd
 * records, following directory chains, sub-directories and the Exif blocks inside JPEG streams;
 * all of them share that list, its limit and the set of visited offsets. TiffThumbnail::find
 * starts the walk, sets the raw picture aside, picks among the rest and copies the bytes out after
 * checking their range.
 */
#include "TiffThumbnail.h"

#include <algorithm>
#include <set>

namespace Tessary
{
namespace
{

// Bounds-checked reads of a byte order chosen at run time. Every read outside the file
// answers 0 and marks the reader failed.
class Reader
{
public:
    Reader(const uint8_t* bytes, size_t size) : FBytes(bytes), FSize(bytes != nullptr ? size : 0) {}

    // Subtracting from FSize, once offset is known to fit, avoids the wrap-round that offset +
    // count could have with values from a damaged file.
    bool has(uint64_t offset, uint64_t count) const { return offset <= FSize && count <= FSize - offset; }
    uint8_t u8(uint64_t offset) const { return has(offset, 1) ? FBytes[offset] : 0; }
    uint16_t u16(uint64_t offset) const
    {
        if (!has(offset, 2))
            return 0;
        const uint8_t* p = FBytes + offset;
        return FLittle ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t u32(uint64_t offset) const
    {
        if (!has(offset, 4))
            return 0;
        const uint8_t* p = FBytes + offset;
        // The casts come before the shifts because a byte of 0x80 or more shifted left by 24 does
        // not fit an int.
        return FLittle ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    // JPEG markers and lengths are big-endian whatever FLittle says.
    uint16_t be16(uint64_t offset) const { return has(offset, 2) ? uint16_t(FBytes[offset] << 8 | FBytes[offset + 1]) : 0; }
    // Nothing is checked here: callers ask has() for the whole range first.
    const uint8_t* at(uint64_t offset) const { return FBytes + offset; }

    bool FLittle = true;

private:
    const uint8_t* FBytes;
    size_t FSize;
};

struct Ifd
{
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerSample = 0;
    uint32_t FCompression = 0;
    uint32_t FSamples = 0;
    uint64_t FOffset = 0;
    uint64_t FBytes = 0;
};

// What a JPEG stream's frame header says: dcraw reads only the lossless and baseline
// frame types here, and only the second byte of the start marker.
struct JpegHeader
{
    uint32_t FBits = 0;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FColors = 0;
};

bool readJpegHeader(const Reader& reader, uint64_t offset, JpegHeader& header)
{
    if (reader.u8(offset + 1) != 0xD8)
        return false;
    uint64_t position = offset + 2;
    // Every segment moves forward by at least its four marker and length bytes.
    for (int segments = 0; segments < 1024; ++segments) {
        if (!reader.has(position, 4))
            return false;
        const uint16_t tag = reader.be16(position);
        const uint16_t length = reader.be16(position + 2);
        if (tag <= 0xFF00 || length < 2)
            return false;
        const uint64_t data = position + 4;
        if (tag == 0xFFC0 || tag == 0xFFC1 || tag == 0xFFC3) {
            header.FBits = reader.u8(data);
            header.FHeight = reader.be16(data + 1);
            header.FWidth = reader.be16(data + 3);
            header.FColors = reader.u8(data + 5);
        }
        // The scan marker ends the header. A stream whose frame type is not among the three above,
        // such as a progressive one, arrives here with FBits still 0 and is refused.
        if (tag == 0xFFDA)
            return header.FBits != 0 && header.FBits <= 16 && header.FColors != 0 && header.FColors <= 6 &&
                   header.FWidth != 0 && header.FHeight != 0;
        // The length counts its own two bytes: a segment at 100 with length 17 has its data at 104
        // and its successor at 119.
        position = data + length - 2;
    }
    return false;
}

class Walker
{
public:
    Walker(const uint8_t* bytes, size_t size) : FReader(bytes, size) {}

    // A TIFF header at base: its chain of directories.
    void parseTiff(uint64_t base, int depth)
    {
        if (depth > TiffThumbnail::kMaxDepth || !FReader.has(base, 8))
            return;
        const uint16_t order = FReader.be16(base);
        if (order != 0x4949 && order != 0x4D4D)
            return;
        // An inner block may use the other byte order, and the directory that led here goes on
        // reading in its own after this call.
        const bool saved = FReader.FLittle;
        FReader.FLittle = order == 0x4949;
        uint64_t next = FReader.u32(base + 4);
        while (next != 0 && FIfds.size() < size_t(TiffThumbnail::kMaxIfds)) {
            const uint64_t at = base + next;
            if (!FVisited.insert(at).second || !parseIfd(base, at, depth))
                break;
            // The next offset follows the last entry: for 10 entries at 8 it stands at 8 + 2 + 120
            // = 130. Outside the file it reads as 0 and ends the chain.
            next = FReader.u32(at + 2 + uint64_t(FReader.u16(at)) * 12);
        }
        FReader.FLittle = saved;
    }

    const std::vector<Ifd>& ifds() const { return FIfds; }

private:
    // One directory at offset; false when it cannot be read or no slot is left.
    bool parseIfd(uint64_t base, uint64_t offset, int depth)
    {
        if (FIfds.size() >= size_t(TiffThumbnail::kMaxIfds) || !FReader.has(offset, 2))
            return false;
        const uint32_t entries = FReader.u16(offset);
        if (entries > TiffThumbnail::kMaxEntries)
            return false;
        // Kept as an index because nested directories append to FIfds and may move its elements; a
        // reference taken from it is good only until such a call.
        const size_t index = FIfds.size();
        FIfds.emplace_back();
        static constexpr uint32_t kTypeSizes[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        for (uint32_t e = 0; e < entries; ++e) {
            const uint64_t entry = offset + 2 + uint64_t(e) * 12;
            // In a file cut off inside a directory, the entries already read are kept.
            if (!FReader.has(entry, 12))
                break;
            const uint16_t tag = FReader.u16(entry);
            const uint16_t type = FReader.u16(entry + 2);
            const uint32_t count = FReader.u32(entry + 4);
            const uint64_t size = uint64_t(count) * (type < 14 ? kTypeSizes[type] : 1);
            // Up to four bytes stand in the entry itself, more at an offset from base: one 16-bit
            // depth is inline, three take 6 bytes and are not.
            const uint64_t value = size > 4 ? base + FReader.u32(entry + 8) : entry + 8;
            // A big-endian short fills the first two bytes of the field, so reading 8 as 32 bits
            // would give 0x00080000.
            const uint32_t number = type == 3 ? FReader.u16(value) : FReader.u32(value);
            Ifd& ifd = FIfds[index];
            switch (tag) {
            case 256:
            case 61441:
                ifd.FWidth = number;
                break;
            case 257:
            case 61442:
                ifd.FHeight = number;
                break;
            case 258:
            case 61443:
                ifd.FSamples = count & 7;
                ifd.FBitsPerSample = number;
                break;
            case 259:
                ifd.FCompression = number;
                break;
            case 277:
                ifd.FSamples = number & 7;
                break;
            case 273:
            case 513:
            case 61447: {
                ifd.FOffset = base + FReader.u32(value);
                JpegHeader jpeg;
                // The stream is consulted only while no depth is known, so depth tag 258 has to
                // come before the offset, as in TIFF's ascending tag order.
                if (ifd.FBitsPerSample == 0 && ifd.FOffset > 0 && readJpegHeader(FReader, ifd.FOffset, jpeg)) {
                    ifd.FCompression = 6;
                    ifd.FWidth = jpeg.FWidth;
                    ifd.FHeight = jpeg.FHeight;
                    ifd.FBitsPerSample = jpeg.FBits;
                    ifd.FSamples = jpeg.FColors;
                    // An even number of components is counted as samples side by side in a row: 2
                    // components of width 2000 make 4000.
                    if (jpeg.FColors % 2 == 0)
                        ifd.FWidth *= jpeg.FColors;
                    // The picture's own Exif block may hold further directories.
                    const uint64_t inner = ifd.FOffset + 12;
                    // The 12 bytes skipped are the start marker, the APP1 marker, its length and
                    // the six-byte Exif name. Without a byte order mark there, parseTiff returns
                    // at once.
                    parseTiff(inner, depth + 1);
                }
                break;
            }
            case 279:
            case 514:
            case 61448:
                FIfds[index].FBytes = FReader.u32(value);
                break;
            case 330:
                for (uint32_t i = 0; i < count && i < uint32_t(TiffThumbnail::kMaxIfds); ++i) {
                    const uint64_t sub = base + FReader.u32(value + uint64_t(i) * 4);
                    // Depth is tested before the insert, so an offset refused for its depth is not
                    // marked as visited.
                    if (depth >= TiffThumbnail::kMaxDepth || !FVisited.insert(sub).second ||
                        !parseIfd(base, sub, depth + 1))
                        break;
                }
                break;
            default:
                break;
            }
        }
        return true;
    }

    Reader FReader;
    std::vector<Ifd> FIfds;
    std::set<uint64_t> FVisited;
};

}  // namespace

Thumbnail TiffThumbnail::find(const uint8_t* file, size_t size)
{
    Walker walker(file, size);
    const Reader reader(file, size);
    if (!reader.has(0, 4))
        return Thumbnail{};
    if ((file[0] == 'I' && file[1] == 'I') || (file[0] == 'M' && file[1] == 'M')) {
        walker.parseTiff(0, 0);
    } else if (file[0] == 0xFF && file[1] == 0xD8) {
        // Every segment before the picture may carry a TIFF block six bytes in ("Exif\0\0").
        uint64_t position = 2;
        for (int segments = 0; segments < 1024 && reader.u8(position) == 0xFF; ++segments) {
            const uint8_t mark = reader.u8(position + 1);
            if (mark == 0xDA)
                break;
            const uint16_t length = reader.be16(position + 2);
            if (length < 2)
                break;
            const uint64_t save = position + 4;
            walker.parseTiff(save + 6, 0);
            // For a segment at 2 with length 100, save is 6, the TIFF block is sought at 12 and
            // the next segment at 104.
            position = save + length - 2;
        }
    }

    // The raw picture: the largest directory (pixels times depth) that is not a colour JPEG.
    const std::vector<Ifd>& ifds = walker.ifds();
    int raw = -1;
    uint64_t rawSize = 0;
    uint32_t maxSamples = 0;
    for (size_t i = 0; i < ifds.size(); ++i) {
        // Capped at 3, so a directory of four samples can be the raw picture but not the
        // thumbnail.
        maxSamples = std::min<uint32_t>(std::max(maxSamples, ifds[i].FSamples), 3);
        const uint64_t size = uint64_t(ifds[i].FWidth) * ifds[i].FHeight * std::max<uint32_t>(ifds[i].FBitsPerSample, 1);
        if ((ifds[i].FCompression != 6 || ifds[i].FSamples != 3) && (ifds[i].FWidth | ifds[i].FHeight) < 0x10000 &&
            size > rawSize) {
            rawSize = size;
            raw = static_cast<int>(i);
        }
    }
    // The thumbnail: of the others with the most samples, the most pixels for their depth.
    int chosen = -1;
    uint64_t best = 0;
    for (size_t i = 0; i < ifds.size(); ++i) {
        const Ifd& ifd = ifds[i];
        // A larger depth counts heavily against a picture: 160 x 120 weighs 19200 / 65 = 295 at 8
        // bits and 19200 / 257 = 74 at 16. A weight of 0 is never chosen.
        const uint64_t weight =
            uint64_t(ifd.FWidth) * ifd.FHeight / (uint64_t(ifd.FBitsPerSample) * ifd.FBitsPerSample + 1);
        if (static_cast<int>(i) != raw && ifd.FSamples == maxSamples && weight > best && ifd.FCompression != 34892) {
            best = weight;
            chosen = static_cast<int>(i);
        }
    }

    Thumbnail thumbnail;
    if (chosen < 0)
        return thumbnail;
    const Ifd& ifd = ifds[chosen];
    // The range has to be checked before the call, as at() checks nothing.
    auto take = [&](Thumbnail::EFormat format, uint64_t length) {
        thumbnail.FFormat = format;
        thumbnail.FWidth = ifd.FWidth;
        thumbnail.FHeight = ifd.FHeight;
        thumbnail.FBytes.assign(reader.at(ifd.FOffset), reader.at(ifd.FOffset + length));
        return thumbnail;
    };
    if (ifd.FCompression == 1) {
        const uint64_t length = uint64_t(ifd.FWidth) * ifd.FHeight * 3;
        // Deeper samples are refused because the bitmap holds one byte for each; 256 x 170 pixels
        // take 130560 bytes.
        if (ifd.FBitsPerSample > 8 || length == 0 || length > kMaxThumbnailBytes || !reader.has(ifd.FOffset, length))
            return thumbnail;
        return take(Thumbnail::tfBitmap, length);
    }
    if (ifd.FCompression == 0 || ifd.FCompression == 65000)
        return thumbnail;
    // Anything else is written as a JPEG stream, as dcraw does; only one that is one is kept.
    const uint64_t length = ifd.FBytes;
    // A preview the file breaks off in fails the range check and yields tfNone rather than part of
    // a stream.
    if (length < 4 || length > kMaxThumbnailBytes || !reader.has(ifd.FOffset, length) ||
        reader.u8(ifd.FOffset) != 0xFF || reader.u8(ifd.FOffset + 1) != 0xD8)
        return thumbnail;
    return take(Thumbnail::tfJpeg, length);
}

}  // namespace Tessary
