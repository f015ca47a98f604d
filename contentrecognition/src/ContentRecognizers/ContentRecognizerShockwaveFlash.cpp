#include "ContentRecognizers/ContentRecognizerShockwaveFlash.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerShockwaveFlash::ContentRecognizerShockwaveFlash(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrShockwaveFlash))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerShockwaveFlash::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerShockwaveFlash>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerShockwaveFlash::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
