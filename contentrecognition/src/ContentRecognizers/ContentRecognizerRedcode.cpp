#include "ContentRecognizers/ContentRecognizerRedcode.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRedcode::ContentRecognizerRedcode(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrRedcode))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRedcode::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRedcode>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerRedcode::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
