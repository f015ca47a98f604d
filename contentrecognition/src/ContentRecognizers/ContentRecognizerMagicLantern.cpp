#include "ContentRecognizers/ContentRecognizerMagicLantern.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMagicLantern::ContentRecognizerMagicLantern(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMagicLantern))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMagicLantern::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMagicLantern>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerMagicLantern::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
