#include "ContentRecognizers/ContentRecognizerRoshalArchive.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRoshalArchive::ContentRecognizerRoshalArchive(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrRoshalArchive))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRoshalArchive::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRoshalArchive>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerRoshalArchive::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
