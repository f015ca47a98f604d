#include "ContentRecognizers/ContentRecognizerRealMedia.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRealMedia::ContentRecognizerRealMedia(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrRealMedia))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRealMedia::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRealMedia>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerRealMedia::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
