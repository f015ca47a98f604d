#include "ContentRecognizers/ContentRecognizerFujifilmRAF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerFujifilmRAF::ContentRecognizerFujifilmRAF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrFujifilmRAF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerFujifilmRAF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerFujifilmRAF>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerFujifilmRAF::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
