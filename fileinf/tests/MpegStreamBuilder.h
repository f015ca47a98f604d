#pragma once
// Builds small MPEG program streams byte by byte for the parser and handler tests: pack
// headers of either system layer, packets with MPEG-1 or MPEG-2 packet headers, and the audio
// frame and video sequence headers that the details come from.

#include <cstdint>
#include <vector>

namespace KxTest
{

class MpegStreamBuilder
{
public:
    /// mpeg2: MPEG-2 pack and packet headers, else MPEG-1 ones.
    explicit MpegStreamBuilder(bool mpeg2) : FMPEG2(mpeg2) {}

    /// A pack header; muxRate in bits per second (a multiple of 400).
    MpegStreamBuilder& pack(uint32_t muxRate = 10080000)
    {
        const uint32_t mux = muxRate / 400;
        startCode(0xBA);
        if (FMPEG2)
            append({0x44, 0x00, 0x04, 0x00, 0x04, 0x01, uint8_t(mux >> 14), uint8_t(mux >> 6),
                    uint8_t(((mux & 0x3F) << 2) | 3), 0xF8});
        else
            append({0x21, 0x00, 0x01, 0x00, 0x01, uint8_t(0x80 | (mux >> 15)), uint8_t(mux >> 7),
                    uint8_t(((mux & 0x7F) << 1) | 1)});
        return *this;
    }

    /// A system header with a body of the given length.
    MpegStreamBuilder& systemHeader(uint16_t length = 6)
    {
        startCode(0xBB);
        append({uint8_t(length >> 8), uint8_t(length)});
        FBytes.insert(FBytes.end(), length, 0x80);
        return *this;
    }

    /// A packet of stream id with the packet header of the system layer (a PTS on MPEG-1),
    /// then payload.
    MpegStreamBuilder& packet(uint8_t id, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> header;
        if (id == 0xBE || id == 0xBF)
            header = {};
        else if (FMPEG2)
            header = {0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};  // PTS in 5 header bytes
        else
            header = {0xFF, 0xFF, 0x40, 0x20, 0x21, 0x00, 0x01, 0x00, 0x01};  // stuffing, STD, PTS
        const size_t length = header.size() + payload.size();
        startCode(id);
        append({uint8_t(length >> 8), uint8_t(length)});
        FBytes.insert(FBytes.end(), header.begin(), header.end());
        FBytes.insert(FBytes.end(), payload.begin(), payload.end());
        return *this;
    }

    MpegStreamBuilder& endCode()
    {
        startCode(0xB9);
        return *this;
    }

    MpegStreamBuilder& raw(const std::vector<uint8_t>& bytes)
    {
        FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }

    /// An MPEG audio frame header followed by some frame bytes. id 1: MPEG-1 audio, id 0: the
    /// lower sampling frequencies; layer 3 = I, 2 = II, 1 = III.
    static std::vector<uint8_t> audioFrame(uint32_t id, uint32_t layer, uint32_t bitRateIndex,
                                           uint32_t samplingIndex)
    {
        std::vector<uint8_t> frame = {0xFF, uint8_t(0xF0 | (id << 3) | (layer << 1) | 1),
                                      uint8_t((bitRateIndex << 4) | (samplingIndex << 2)), 0x44};
        frame.resize(64, 0x55);
        return frame;
    }

    /// A video sequence header; bitRate in units of 400 bit/s (0x3FFFF: variable).
    static std::vector<uint8_t> sequenceHeader(uint32_t width, uint32_t height, uint32_t frameRateCode,
                                               uint32_t bitRate)
    {
        std::vector<uint8_t> header = {0x00, 0x00, 0x01, 0xB3, uint8_t(width >> 4),
                                       uint8_t(((width & 0xF) << 4) | (height >> 8)), uint8_t(height),
                                       uint8_t(0x10 | frameRateCode), uint8_t(bitRate >> 10),
                                       uint8_t(bitRate >> 2), uint8_t(((bitRate & 3) << 6) | 0x20), 0x00};
        header.resize(64, 0x00);
        header[16] = 0x01;  // a few non-zero bytes where a picture would begin
        header[17] = 0x02;
        return header;
    }

    std::vector<uint8_t> FBytes;

private:
    void startCode(uint8_t code) { append({0x00, 0x00, 0x01, code}); }
    void append(std::initializer_list<uint8_t> bytes) { FBytes.insert(FBytes.end(), bytes); }

    bool FMPEG2;
};

}  // namespace KxTest
