#include "ContentRecognizers/ContentRecognizerAdvancedSystemsFormat.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAdvancedSystemsFormat::ContentRecognizerAdvancedSystemsFormat(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrAdvancedSystemsFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAdvancedSystemsFormat::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAdvancedSystemsFormat>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerAdvancedSystemsFormat::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
