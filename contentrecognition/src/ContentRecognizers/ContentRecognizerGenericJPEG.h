#pragma once
// Recognizer of the content type "Generic JPEG": a JPEG of any flavour whose first segments
// look like a JPEG head, ending at the first end marker behind them.

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerGenericJPEG : public ContentRecognizer
{
public:
    explicit ContentRecognizerGenericJPEG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    /// Adds at most one result and returns 0; missing bytes of the head throw
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
