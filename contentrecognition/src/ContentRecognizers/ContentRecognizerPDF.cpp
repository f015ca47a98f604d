#include "ContentRecognizers/ContentRecognizerPDF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPDF::ContentRecognizerPDF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPDF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPDF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPDF>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerPDF::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
