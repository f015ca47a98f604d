#pragma once
// Rates of MPEG audio frame headers (ISO/IEC 11172-3, 13818-3 and the MPEG-2.5 extension),
// shared by the MPEG audio stream parser and the program-stream parser's audio headers.

#include <cstdint>

namespace FileInf::MPEGAudio
{

/// The version field of a frame header.
enum EVersion : uint32_t
{
    vMPEG25 = 0,
    vReserved = 1,
    vMPEG2 = 2,
    vMPEG1 = 3,
};

/// The layer field of a frame header: 3 is Layer I, 2 Layer II, 1 Layer III, 0 reserved.
constexpr uint32_t kLayerI = 3;
constexpr uint32_t kLayerII = 2;
constexpr uint32_t kLayerIII = 1;

/// Sample rates of MPEG-1; MPEG-2 halves them, MPEG-2.5 quarters them.
inline constexpr uint32_t kMPEG1SampleRates[3] = {44100, 48000, 32000};

/// kbit/s by layer (I, II, III) and bit-rate index; MPEG-2 and MPEG-2.5 share a row for Layer
/// I and one for Layers II and III.
inline constexpr uint16_t kMPEG1BitRates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
inline constexpr uint16_t kMPEG2BitRates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

/// Hz for the sample-rate index; 0 for index 3 and the reserved version.
constexpr uint32_t sampleRate(uint32_t version, uint32_t index)
{
    if (index > 2 || version == vReserved || version > vMPEG1)
        return 0;
    return kMPEG1SampleRates[index] >> (version == vMPEG1 ? 0 : version == vMPEG2 ? 1 : 2);
}

/// kbit/s for the bit-rate index 1 to 14; 0 for index 0 (free format), 15, a reserved layer or
/// the reserved version. MPEG-2 and MPEG-2.5 share their rows.
constexpr uint32_t bitRateKbps(uint32_t version, uint32_t layer, uint32_t index)
{
    if (index > 14 || layer == 0 || layer > kLayerI || version == vReserved || version > vMPEG1)
        return 0;
    const uint32_t row = kLayerI - layer;  // 0 = I, 1 = II, 2 = III
    return version == vMPEG1 ? kMPEG1BitRates[row][index] : kMPEG2BitRates[row == 0 ? 0 : 1][index];
}

}  // namespace FileInf::MPEGAudio
