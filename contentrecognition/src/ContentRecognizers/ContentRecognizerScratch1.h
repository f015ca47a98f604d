#pragma once
// Recognizer of the content type "Scratch1".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerScratch1 : public ContentRecognizer
{
public:
    /// Nesting levels a field may open below the field being skipped; a deeper graph fails
    /// like an invalid tag.
    static constexpr uint32_t MaxNesting = 64;

    explicit ContentRecognizerScratch1(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;

    /// Skips one serialized field and the fields nested in it, starting at position, and
    /// leaves position behind it. False for an invalid tag, a nesting deeper than MaxNesting
    /// or a field that reaches past the type's largest size; position then stands where the
    /// failure was found. Missing bytes throw Utils::DataAccessError.
    bool skipField(uint64_t& position);
};

}  // namespace ContentRecognition
