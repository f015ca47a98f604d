#include "ContentRecognizers/ContentRecognizerMXF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMXF::ContentRecognizerMXF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMXF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMXF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMXF>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerMXF::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
