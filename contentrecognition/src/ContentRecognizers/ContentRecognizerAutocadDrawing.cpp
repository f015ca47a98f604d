#include "ContentRecognizers/ContentRecognizerAutocadDrawing.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAutocadDrawing::ContentRecognizerAutocadDrawing(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrAutocadDrawing))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAutocadDrawing::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAutocadDrawing>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerAutocadDrawing::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
