#include "ContentRecognizers/ContentRecognizerUnixArchive.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerUnixArchive::ContentRecognizerUnixArchive(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrUnixArchive))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerUnixArchive::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerUnixArchive>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerUnixArchive::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
