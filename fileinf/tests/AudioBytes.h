#pragma once
// Small audio, archive and executable structures built byte by byte for the parser tests:
// MPEG audio and ADTS frames, ID3 tags, AC-3 frames, Ogg pages, ar members, PE headers.

#include "FileInf/Parser.h"
#include "MemoryView.h"
#include "Utils/ByteOrder.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace KxTest
{

using Bytes = std::vector<uint8_t>;

inline Bytes& operator+=(Bytes& a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes operator+(Bytes a, const Bytes& b) { return a += b; }

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes repeat(const Bytes& unit, size_t count)
{
    Bytes out;
    for (size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

inline Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes synchsafe(uint32_t v)
{
    return {uint8_t((v >> 21) & 0x7F), uint8_t((v >> 14) & 0x7F), uint8_t((v >> 7) & 0x7F), uint8_t(v & 0x7F)};
}

/// An MPEG audio frame: the 4 header bytes and zeros up to length.
inline Bytes mpegFrame(std::initializer_list<uint8_t> header, size_t length)
{
    Bytes frame(header);
    frame.resize(length, 0x00);
    return frame;
}

/// MPEG-1 Layer III, 44.1 kHz, joint stereo: 128 kbit/s frames are 417 bytes, 192 kbit/s 626.
inline Bytes mp3Frame128() { return mpegFrame({0xFF, 0xFB, 0x90, 0x64}, 417); }
inline Bytes mp3Frame192() { return mpegFrame({0xFF, 0xFB, 0xB0, 0x64}, 626); }

/// An ID3v2 frame of version 3 (plain size) or 4 (synchsafe size).
inline Bytes id3Frame(const std::string& id, const Bytes& body, int major = 4)
{
    Bytes frame = text(id) + (major == 3 ? be32(uint32_t(body.size())) : synchsafe(uint32_t(body.size())));
    frame += Bytes{0, 0};
    return frame + body;
}

/// A text frame body: the encoding byte, then the bytes as given.
inline Bytes id3Text(uint8_t encoding, const Bytes& textBytes) { return Bytes{encoding} + textBytes; }

inline Bytes id3Tag(int major, uint8_t flags, const Bytes& body)
{
    return text("ID3") + Bytes{uint8_t(major), 0, flags} + synchsafe(uint32_t(body.size())) + body;
}

/// A 128-byte ID3v1 tag.
inline Bytes id3v1(const std::string& title, const std::string& artist, uint8_t genre)
{
    Bytes tag = text("TAG");
    tag.resize(128, 0);
    std::copy(title.begin(), title.end(), tag.begin() + 3);
    std::copy(artist.begin(), artist.end(), tag.begin() + 33);
    tag[127] = genre;
    return tag;
}

/// An ADTS frame of length bytes (header included): AAC LC, the sampling index given, stereo.
inline Bytes adtsFrame(uint32_t length, uint8_t samplingIndex = 4, uint8_t channels = 2)
{
    Bytes frame = {0xFF,
                   0xF1,
                   uint8_t((1 << 6) | (samplingIndex << 2) | (channels >> 2)),
                   uint8_t(((channels & 3) << 6) | ((length >> 11) & 0x3)),
                   uint8_t(length >> 3),
                   uint8_t(((length & 7) << 5) | 0x1F),
                   0xFC};
    frame.resize(std::max<size_t>(length, frame.size()), 0x00);
    return frame;
}

/// An AC-3 sync frame: sample-rate code, frame-size code, bsid 8, zeros up to size bytes.
inline Bytes ac3Frame(uint8_t sampleRateCode, uint8_t frameSizeCode, size_t size)
{
    Bytes frame = {0x0B, 0x77, 0, 0, uint8_t((sampleRateCode << 6) | frameSizeCode), 8 << 3};
    frame.resize(size, 0);
    return frame;
}

/// An Ogg page of header type and serial, with one segment of bodyLength bytes (at most 255).
inline Bytes oggPage(uint8_t type, uint32_t serial, uint8_t bodyLength)
{
    Bytes page = text("OggS") + Bytes{0, type} + Bytes(8, 0) + le32(serial) + le32(0) + le32(0);
    page += Bytes{1, bodyLength};
    page.resize(page.size() + bodyLength, 0x55);
    return page;
}

/// An ar member: the 60-byte header with the fields as texts, then size data bytes and the pad
/// byte when the size is odd.
inline Bytes arMember(const std::string& name, const std::string& sizeField, size_t dataLength,
                      const std::string& mode = "100644", const std::string& end = "`\n")
{
    std::string header(60, ' ');
    header.replace(0, name.size(), name);
    header.replace(16, 1, "0");
    header.replace(28, 1, "0");
    header.replace(34, 1, "0");
    header.replace(40, mode.size(), mode);
    header.replace(48, sizeField.size(), sizeField);
    header.replace(58, 2, end);
    Bytes member = text(header);
    member.resize(member.size() + dataLength + (dataLength & 1), 'd');
    return member;
}

/// A PE image: DOS header pointing to the PE signature at 0x80, the file header with the
/// characteristics given, an optional header of 0xE0 bytes and sections of (raw offset, raw
/// size), then zeros up to length.
inline Bytes peImage(uint16_t characteristics, std::initializer_list<std::pair<uint32_t, uint32_t>> sections,
                     size_t length)
{
    Bytes image(0x80, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Utils::toLittleEndian32(0x80, image.data() + 60);
    image += text("PE") + Bytes{0, 0};
    Bytes fileHeader(20, 0);
    Utils::toLittleEndian16(0x8664, fileHeader.data());
    Utils::toLittleEndian16(uint16_t(sections.size()), fileHeader.data() + 2);
    Utils::toLittleEndian16(0xE0, fileHeader.data() + 16);
    Utils::toLittleEndian16(characteristics, fileHeader.data() + 18);
    image += fileHeader + Bytes(0xE0, 0);
    for (const auto& [offset, size] : sections)
    {
        Bytes section(40, 0);
        section[0] = '.';
        section[1] = uint8_t('a' + image.size() % 26);
        Utils::toLittleEndian32(size, section.data() + 16);
        Utils::toLittleEndian32(offset, section.data() + 20);
        image += section;
    }
    image.resize(std::max(image.size(), length), 0);
    return image;
}

/// A parser of type P run over bytes in memory (a view that ends at the last byte, or of
/// 512-byte blocks), kept alive with its view for the results to be read.
template <class P>
struct Parsed
{
    Parsed(Bytes bytes, FileInf::EParseFlags mode, uint32_t blockSize = 1)
        : FView(std::make_unique<MemoryView>(std::move(bytes), blockSize)),
          FParser(std::make_unique<P>(FView.get())),
          FResult(FParser->run(mode))
    {
    }
    P* operator->() const { return FParser.get(); }

    std::unique_ptr<MemoryView> FView;
    std::unique_ptr<P> FParser;
    FileInf::EParseResult FResult;
};

constexpr FileInf::EParseFlags kAll = FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize;

}  // namespace KxTest
