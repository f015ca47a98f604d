#include "ContentRecognizers/ContentRecognizerMTS.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMTS::ContentRecognizerMTS(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMTS))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMTS::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMTS>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerMTS::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
