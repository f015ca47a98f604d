#pragma once
// Recognizer of the content type "Graphics Interchange Format".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerGraphicsInterchangeFormat : public ContentRecognizer
{
public:
    explicit ContentRecognizerGraphicsInterchangeFormat(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    /// Only the version signature ("GIF87a" or "GIF89a"): the block walk runs later, through
    /// analyzeResultCode, and only for the candidate the scan keeps.
    bool analyzeOnce() override;
    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
