#include "ContentRecognizers/ContentRecognizerRTF.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/DataView.h"

#include <cstring>

namespace ContentRecognition
{

namespace Rtf
{
namespace
{

constexpr uint32_t WindowSize = 512;
constexpr uint64_t Ones = 0x0101010101010101ull;
constexpr uint64_t HighBits = 0x8080808080808080ull;

/// Whether any of the eight bytes of word is 0.
constexpr uint64_t zeroBytes(uint64_t word) { return (word - Ones) & ~word & HighBits; }

/// Whether any of the eight bytes matters to the walk: a backslash, a brace, NUL or a byte of
/// 0x80 or more. Runs of other bytes are skipped a word at a time.
constexpr bool hasSpecialByte(uint64_t word)
{
    return ((word & HighBits) | zeroBytes(word) | zeroBytes(word ^ ('\\' * Ones)) |
            zeroBytes(word ^ ('{' * Ones)) | zeroBytes(word ^ ('}' * Ones))) != 0;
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
    bool escaped = false;
    uint64_t end = 0;
    for (uint64_t windowStart = 0;; windowStart += WindowSize) {
        if (windowStart > limit)
            return ErrorCodes::resOK;
        const uint8_t* window = FView->getData(windowStart, WindowSize);
        if (!window) {
            end = windowStart;
            break;
        }
        bool ended = false;
        for (uint32_t i = 0; i < WindowSize && !ended; ++i) {
            if (!escaped) {
                for (uint64_t word; i + 8 <= WindowSize; i += 8) {
                    std::memcpy(&word, window + i, 8);
                    if (hasSpecialByte(word))
                        break;
                }
                if (i == WindowSize)
                    break;
            }
            const uint8_t byte = window[i];
            if (byte == '\\') {
                escaped = !escaped;
            } else if (byte == '{' || byte == '}') {
                const bool counts = !escaped;
                escaped = false;
                if (counts && byte == '{') {
                    ++depth;
                } else if (counts && --depth == 0) {
                    end = windowStart + i + 1;
                    ended = true;
                }
            } else if (byte == 0 || byte >= 0x80) {
                end = windowStart + i;
                ended = true;
            } else {
                escaped = false;
            }
        }
        if (ended)
            break;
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
