#include "ContentRecognizers/ContentRecognizerPortableNetworkGraphics.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPortableNetworkGraphics::ContentRecognizerPortableNetworkGraphics(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPortableNetworkGraphics))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPortableNetworkGraphics::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPortableNetworkGraphics>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerPortableNetworkGraphics::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
