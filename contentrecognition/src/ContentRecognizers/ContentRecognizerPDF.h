#pragma once
// Recognizer of the content type "Portable Document Format".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPDF : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerPDF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    /// A Type 1 font ("%!PS-AdobeFont") shares the PostScript signature but has no "%%EOF"
    /// of its own: the document parser would run on to the next document's end and swallow
    /// every file between. It is left to the font's own content type.
    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
