#pragma once
// Recognizer of the content type "Canon CRW".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerCanonCRW : public ContentRecognizer
{
public:
    explicit ContentRecognizerCanonCRW(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;

private:
    /// Whether position is the end of the root directory: the 32-bit directory offset that
    /// ends a CRW file stands there, and the directory it points to ends exactly at position
    /// and holds at least two of the tags a root directory holds.
    bool isRootDirectoryEnd(uint64_t position);
    /// The first position in [from, from + 24576) that ends the root directory, or all ones.
    uint64_t findRootDirectoryEnd(uint64_t from);

    uint16_t read16(uint64_t offset);
    uint32_t read32(uint64_t offset);

    /// Set at the start of each analysis: the file's byte order and where its heap begins.
    bool FBigEndian = false;
    uint32_t FHeapStart = 0;
};

}  // namespace ContentRecognition
