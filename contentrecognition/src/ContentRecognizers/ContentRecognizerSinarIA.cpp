#include "ContentRecognizers/ContentRecognizerSinarIA.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerSinarIA::ContentRecognizerSinarIA(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrSinarIA))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerSinarIA::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerSinarIA>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerSinarIA::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
