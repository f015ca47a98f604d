#include "ContentRecognizers/ContentRecognizerArchiverLorcanVey.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerArchiverLorcanVey::ContentRecognizerArchiverLorcanVey(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrArchiverLorcanVey))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerArchiverLorcanVey::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerArchiverLorcanVey>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerArchiverLorcanVey::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
