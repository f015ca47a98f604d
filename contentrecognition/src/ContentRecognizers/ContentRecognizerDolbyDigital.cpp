#include "ContentRecognizers/ContentRecognizerDolbyDigital.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerDolbyDigital::ContentRecognizerDolbyDigital(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrDolbyDigital))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerDolbyDigital::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerDolbyDigital>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerDolbyDigital::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
