#include "ContentRecognizers/ContentRecognizerZIP.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerZIP::ContentRecognizerZIP(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrZIP))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerZIP::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerZIP>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerZIP::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
