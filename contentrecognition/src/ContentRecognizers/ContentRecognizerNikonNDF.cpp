#include "ContentRecognizers/ContentRecognizerNikonNDF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerNikonNDF::ContentRecognizerNikonNDF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrNikonNDF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerNikonNDF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerNikonNDF>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerNikonNDF::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
