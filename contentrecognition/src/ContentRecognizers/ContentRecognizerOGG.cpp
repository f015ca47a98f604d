#include "ContentRecognizers/ContentRecognizerOGG.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerOGG::ContentRecognizerOGG(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrOGG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerOGG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerOGG>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerOGG::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
