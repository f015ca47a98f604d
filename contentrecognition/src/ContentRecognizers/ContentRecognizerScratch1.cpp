#include "ContentRecognizers/ContentRecognizerScratch1.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerScratch1::ContentRecognizerScratch1(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrScratch1))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerScratch1::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerScratch1>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerScratch1::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
