#include "ContentRecognizers/ContentRecognizerResourceInterchangeFileFormat.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerResourceInterchangeFileFormat::ContentRecognizerResourceInterchangeFileFormat(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrResourceInterchangeFileFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerResourceInterchangeFileFormat::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerResourceInterchangeFileFormat>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerResourceInterchangeFileFormat::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
