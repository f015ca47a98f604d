#pragma once
// IFF "FORM" containers: AIFF, AIFC, 8SVX and 16SV audio, ILBM pictures, ANIM animations and
// other forms. The FORM header gives the type and size; with ParseDetails the chunks are
// walked for the audio format ("COMM"), author ("AUTH") and copyright ("(c) "). The "FORM"
// signature is the caller's to match.
//
//   FileInf::AIFFParser iff(&view);
//   if (iff.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(iff.FFileType, iff.FFileSize, iff.FSampleRate);

#include "FileInf/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class AIFFParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit AIFFParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~AIFFParser() override;

    /// The 80-bit IEEE extended value of a COMM chunk's sample rate (sign, 15-bit exponent,
    /// 64-bit mantissa with an explicit integer bit); infinite when it exceeds a double.
    static double extendedToDouble(const uint8_t* bytes);

    uint32_t FChannels = 0;
    /// Bits per second.
    uint32_t FBitRate = 0;
    /// Seconds.
    float FDuration = 0.0f;
    /// Hz; 0 when the stored rate is not a number from 1 to 2^32 - 1.
    uint32_t FSampleRate = 0;
    std::string FAuthor;
    std::string FCopyright;

protected:
    /// ParseComplete with ftIFF to ftANIM and FFileSize = FORM size + 8; ParseIncomplete when
    /// the chunk walk (details only) runs out of data; ParseFailed for a form type that is not
    /// made of capital letters, digits and spaces, or a short header.
    EParseResult doParse() override;
    void reset() override;

private:
    void readCommon(uint64_t position);
};

}  // namespace FileInf
