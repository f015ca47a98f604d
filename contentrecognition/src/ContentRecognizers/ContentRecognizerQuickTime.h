#pragma once
// Recognizer of the content type "QuickTime" (QuickTime movies and ISO base-media files): the
// QuickTime parser with every layout allowed finds the file's atoms, which may lie apart (the
// header atoms and a media-data atom found elsewhere); the result holds their extents.

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerQuickTime : public ContentRecognizer
{
public:
    explicit ContentRecognizerQuickTime(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    /// Adds at most one result, of the parser's type and extents; always 0.
    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
