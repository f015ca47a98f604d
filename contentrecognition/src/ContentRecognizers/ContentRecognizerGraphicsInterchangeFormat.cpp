#include "ContentRecognizers/ContentRecognizerGraphicsInterchangeFormat.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerGraphicsInterchangeFormat::ContentRecognizerGraphicsInterchangeFormat(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrGraphicsInterchangeFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerGraphicsInterchangeFormat::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerGraphicsInterchangeFormat>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerGraphicsInterchangeFormat::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
