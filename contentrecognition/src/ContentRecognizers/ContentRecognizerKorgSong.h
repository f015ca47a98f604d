#pragma once
// Recognizer of the content type "Korg Song".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerKorgSong : public ContentRecognizer
{
public:
    explicit ContentRecognizerKorgSong(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    /// Only the kind and version bytes (4 and 5): the table checks run later, through
    /// analyzeResultCode, and only for the candidate the scan keeps.
    bool analyzeOnce() override;
    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
