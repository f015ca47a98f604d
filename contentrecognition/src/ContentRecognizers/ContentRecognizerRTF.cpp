#include "ContentRecognizers/ContentRecognizerRTF.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/DataView.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ContentRecognition
{

namespace Rtf
{
namespace
{

constexpr uint32_t WindowSize = 512;
constexpr uint32_t BlockSize = 16;

/// One bit per byte of the 16 at p that matters to the walk: a backslash, a brace, NUL or a
/// byte of 0x80 or more. The walk visits only these; plain text costs no work per byte.
uint32_t specialBytes(const uint8_t* p)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const __m128i braces = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('{')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('}')));
    const __m128i nuls = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
    const __m128i marks = _mm_or_si128(_mm_or_si128(backslashes, braces), nuls);
    // The movemask takes each byte's top bit, which is also set for bytes of 0x80 or more.
    return uint32_t(_mm_movemask_epi8(_mm_or_si128(marks, bytes)));
#else
    uint32_t mask = 0;
    for (uint32_t i = 0; i < BlockSize; ++i) {
        const uint8_t byte = p[i];
        if (byte == '\\' || byte == '{' || byte == '}' || byte == 0 || byte >= 0x80)
            mask |= uint32_t(1) << i;
    }
    return mask;
#endif
}

}  // namespace
}  // namespace Rtf

ContentRecognizerRTF::ContentRecognizerRTF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrRTF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRTF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRTF>(view);
}

// Matches braces to the one that closes the outermost group. RTF is 7-bit text: a NUL or a
// byte of 0x80 or more ends the document where it stands. A walk past the type's largest size
// gives no result.
ErrorCodes::EResult ContentRecognizerRTF::doAnalyze()
{
    using namespace Rtf;
    const uint64_t limit = FDefinition->MaxAllowedSize;
    int64_t depth = 0;
    uint64_t escapedAt = ~uint64_t(0);  // the byte behind a backslash that is not escaped itself
    uint64_t end = 0;
    bool ended = false;
    for (uint64_t windowStart = 0; !ended; windowStart += WindowSize) {
        if (windowStart > limit)
            return ErrorCodes::resOK;
        const uint8_t* window = FView->getData(windowStart, WindowSize);
        if (!window) {
            end = windowStart;
            break;
        }
        for (uint32_t block = 0; block < WindowSize && !ended; block += BlockSize) {
            for (uint32_t marks = specialBytes(window + block); marks != 0; marks &= marks - 1) {
                const uint32_t i = block + uint32_t(std::countr_zero(marks));
                const uint64_t at = windowStart + i;
                const uint8_t byte = window[i];
                const bool escaped = at == escapedAt;
                if (byte == '\\') {
                    if (!escaped)
                        escapedAt = at + 1;
                } else if (byte == '{') {
                    if (!escaped)
                        ++depth;
                } else if (byte == '}') {
                    if (!escaped && --depth == 0) {
                        end = at + 1;
                        ended = true;
                        break;
                    }
                } else {  // NUL or a byte of 0x80 or more, escaped or not
                    end = at;
                    ended = true;
                    break;
                }
            }
        }
    }

    // Writers end the file with a line end behind the last brace (pandoc: LF), some with CR,
    // LF and a NUL.
    const uint8_t* tail = getDataOrThrow(end, 3);
    if (tail[0] == 0x0D && tail[1] == 0x0A)
        end += tail[2] == 0x00 ? 3 : 2;
    else if (tail[0] == 0x0A)
        end += 1;
    addResult(FDefinition->FileTypeIds[0], end, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
